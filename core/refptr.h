#ifndef KVT_CORE_REFPTR_H
#define KVT_CORE_REFPTR_H

#include <type_traits>
#include <utility>

namespace Kvt {

// Reference-counted pointer. The counter word is allocated apart and shared
// by every copy; its low 31 bits count the pointers, its top bit marks the
// object as not owned (see disown). The count is not atomic: a group of
// pointers to one object belongs to one thread at a time.
template <typename T>
class RefPtr {
public:
  RefPtr() = default;

  // Takes ownership of p; null gives an empty pointer with no counter.
  RefPtr(T *p) : data_(p), counter_(p ? new unsigned(1) : nullptr) {}

  RefPtr(const RefPtr &other) : data_(other.data_), counter_(other.counter_) { add_ref(); }

  // Shares an object through a pointer to one of its bases.
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U *, T *>>>
  RefPtr(const RefPtr<U> &other) : data_(other.data_), counter_(other.counter_) {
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
  // frees only the counter word. Copies made later keep the mark.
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
  unsigned refcount() const { return counter_ ? *counter_ & ~NOT_OWNED : 0; }
  bool owned() const { return counter_ && !(*counter_ & NOT_OWNED); }

private:
  template <typename U>
  friend class RefPtr;

  static constexpr unsigned NOT_OWNED = 0x80000000u;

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
      delete counter;
      delete data;
    } else if (before == (NOT_OWNED | 1)) {
      delete counter;
    }
  }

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
