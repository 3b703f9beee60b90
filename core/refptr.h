#ifndef KVT_CORE_REFPTR_H
#define KVT_CORE_REFPTR_H

#include <type_traits>
#include <utility>

namespace Kvt {

template <typename T>
class RefPtr;

// A base for objects made and dropped in great numbers (syntax trees): the
// counter word of their RefPtrs lives in the object itself instead of being
// allocated apart. Wrapping such an object in a new RefPtr joins the group
// that already holds it. A copy of the object is a new object: it starts
// with no pointers.
class RefCounted {
protected:
  RefCounted() = default;
  RefCounted(const RefCounted &) {}
  RefCounted &operator=(const RefCounted &) { return *this; }
  ~RefCounted() = default;

private:
  template <typename T>
  friend class RefPtr;

  mutable unsigned ref_counter_ = 0;
};

// Reference-counted pointer. The counter word is allocated apart (or, for
// a RefCounted object, kept in it) and shared by every copy; its low 31 bits
// count the pointers, its top bit marks the object as not owned (see
// disown). The count is not atomic: a group of pointers to one object
// belongs to one thread at a time.
template <typename T>
class RefPtr {
public:
  RefPtr() = default;

  // Takes ownership of p; null gives an empty pointer with no counter.
  RefPtr(T *p) : data_(p), counter_(make_counter(p)) {}

  RefPtr(const RefPtr &other) : data_(other.data_), counter_(other.counter_) { add_ref(); }

  // Shares an object through a pointer to one of its bases.
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U *, T *>>>
  RefPtr(const RefPtr<U> &other) : data_(other.data_), counter_(other.counter_) {
    static_assert(RefPtr<U>::intrusive() == intrusive(),
                  "a RefCounted object must be shared through RefCounted bases");
    add_ref();
  }

  RefPtr(RefPtr &&other) noexcept : data_(other.data_), counter_(other.counter_) {
    other.data_ = nullptr;
    other.counter_ = nullptr;
  }

  ~RefPtr() { release_ref(); }

  // Assigning the object this pointer already holds keeps it: releasing
  // first could delete the very object about to be taken over.
  RefPtr &operator=(T *p) {
    if (p != data_) {
      RefPtr taken(p);
      swap(taken);
    }
    return *this;
  }

  // Each assignment takes the new reference before the old one goes, and
  // this pointer is written before the old object may be deleted (which may
  // be the object holding this very pointer).
  RefPtr &operator=(const RefPtr &other) {
    RefPtr copy(other);
    swap(copy);
    return *this;
  }

  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U *, T *>>>
  RefPtr &operator=(const RefPtr<U> &other) {
    static_assert(RefPtr<U>::intrusive() == intrusive(),
                  "a RefCounted object must be shared through RefCounted bases");
    RefPtr copy(other);
    swap(copy);
    return *this;
  }

  RefPtr &operator=(RefPtr &&other) noexcept {
    RefPtr taken(std::move(other));
    swap(taken);
    return *this;
  }

  void swap(RefPtr &other) noexcept {
    T *d = data_;
    unsigned *c = counter_;
    data_ = other.data_;
    counter_ = other.counter_;
    other.data_ = d;
    other.counter_ = c;
  }

  // Hands the object out and leaves this pointer empty. The object is never
  // deleted here; other pointers of the group still own it unless disowned.
  T *release() {
    T *p = data_;
    data_ = nullptr;
    release_ref();
    return p;
  }

  // From now on no pointer of the group deletes the object; the last one
  // frees only the counter word. Copies made later keep the mark. A
  // RefCounted object keeps its word, and with it the mark, so it must
  // outlive its pointers.
  void disown() {
    if (counter_)
      *counter_ |= NOT_OWNED;
  }

  T *get() const { return data_; }
  T *operator->() const { return data_; }
  T &operator*() const { return *data_; }
  explicit operator bool() const { return data_ != nullptr; }

  // The number of pointers sharing the object (0 when empty), and whether
  // the group owns it.
  unsigned refcount() const { return count_word() & ~NOT_OWNED; }
  bool owned() const { return counter_ && !(count_word() & NOT_OWNED); }

private:
  template <typename U>
  friend class RefPtr;

  static constexpr unsigned NOT_OWNED = 0x80000000u;

  static constexpr bool intrusive() { return std::is_base_of_v<RefCounted, T>; }

  static unsigned *make_counter(T *p) {
    if (!p)
      return nullptr;
    if constexpr (intrusive()) {
      unsigned *counter = &static_cast<const RefCounted *>(p)->ref_counter_;
      ++*counter;
      return counter;
    } else {
      return new unsigned(1);
    }
  }

  // A known false report of g++ 12 and later, silenced for the reads and
  // counts of the counter word, which are all here: its use-after-free
  // warning (part of -Wall) flags a pointer that reads or counts the word
  // after another pointer of its group released it, on the path where that
  // release deleted the word. The count keeps that path from being taken
  // (the word goes with the last pointer only), which the warning does not
  // follow.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
  // The counter word, 0 when empty.
  unsigned count_word() const { return counter_ ? *counter_ : 0; }

  void add_ref() {
    if (counter_)
      ++*counter_;
  }

  void release_ref() {
    static_assert(sizeof(T) > 0, "RefPtr needs the complete type to delete it");
    // The fields are cleared first, so an object whose destructor reaches
    // this pointer again finds it empty.
    T *data = data_;
    unsigned *counter = counter_;
    data_ = nullptr;
    counter_ = nullptr;
    if (!counter)
      return;
    unsigned before = (*counter)--;
    if (before == 1) {
      if constexpr (!intrusive())
        delete counter;
      delete data;
    } else if (before == (NOT_OWNED | 1)) {
      if constexpr (!intrusive())
        delete counter;
    }
  }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

  T *data_ = nullptr;
  unsigned *counter_ = nullptr;
};

template <typename T, typename U>
bool operator==(const RefPtr<T> &a, const RefPtr<U> &b) {
  return a.get() == b.get();
}

template <typename T, typename U>
bool operator!=(const RefPtr<T> &a, const RefPtr<U> &b) {
  return a.get() != b.get();
}

} // namespace Kvt

#endif
