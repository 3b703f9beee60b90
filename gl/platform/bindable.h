#ifndef KVT_GL_PLATFORM_BINDABLE_H
#define KVT_GL_PLATFORM_BINDABLE_H

namespace Kvt {
namespace GL {

// The record of the one object of kind T that GL currently holds, so that
// binding it again costs nothing. T derives from Bindable<T>, defines what
// bind() and the static unbind() send, and starts both with set_current.
template <typename T>
class Bindable {
public:
  static const T *current() { return cur; }

protected:
  Bindable() = default;
  Bindable(const Bindable &) {}
  Bindable &operator=(const Bindable &) { return *this; }
  // Destroying the current object unbinds it.
  ~Bindable() {
    if (cur_base == this)
      T::unbind();
  }

  // Whether this object is the recorded one; usable while it is destroyed.
  bool is_recorded() const { return cur_base == this; }

  // False when obj already is current; else records it and returns true.
  static bool set_current(const T *obj) {
    if (obj == cur)
      return false;
    cur = obj;
    // Kept as a base pointer too: by the time ~Bindable runs, the T around
    // it is gone and can't be converted any more.
    cur_base = obj;
    return true;
  }

private:
  static inline const T *cur = nullptr;
  static inline const Bindable *cur_base = nullptr;
};

// A Bindable whose kind has a default object, GL's initial state, which
// stands in whenever nothing else is current: unbinding binds it, and
// destroying the current object binds it.
template <typename T>
class BindableWithDefault : public Bindable<T> {
public:
  static const T *current() {
    const T *c = Bindable<T>::current();
    return c ? c : &default_object();
  }

  static void unbind() {
    if (Bindable<T>::current())
      default_object().bind();
  }

  // Built on first use, destroyed at exit. T befriends this class when its
  // default constructor is not public.
  static const T &default_object() {
    static const T obj;
    static const bool marked = (default_base = &obj, true);
    (void)marked;
    return obj;
  }

protected:
  BindableWithDefault() = default;
  BindableWithDefault(const BindableWithDefault &other) : Bindable<T>(other) {}
  BindableWithDefault &operator=(const BindableWithDefault &) { return *this; }
  ~BindableWithDefault() {
    if (this == default_base) {
      // The default goes at exit and takes the record with it.
      default_base = nullptr;
      default_gone = true;
      if (Bindable<T>::current())
        Bindable<T>::set_current(nullptr);
    } else if (this->is_recorded()) {
      // A static store outliving the default can only clear the record.
      if (default_gone)
        Bindable<T>::set_current(nullptr);
      else
        default_object().bind();
    }
  }

private:
  static inline const BindableWithDefault *default_base = nullptr;
  static inline bool default_gone = false;
};

// Binds an object for the length of a scope and then restores whichever
// object was current before (or unbinds when none was), also when an
// exception leaves the scope. T needs current(), bind() and unbind().
template <typename T>
class BindRestore {
public:
  explicit BindRestore(const T &obj) : BindRestore(&obj) {}
  explicit BindRestore(const T *obj) {
    const T *old = T::current();
    if (old != obj) {
      previous = old;
      armed = true;
    }
    if (obj)
      obj->bind();
    else
      T::unbind();
  }
  BindRestore(const BindRestore &) = delete;
  BindRestore &operator=(const BindRestore &) = delete;
  ~BindRestore() {
    if (!armed)
      return;
    if (previous)
      previous->bind();
    else
      T::unbind();
  }

private:
  const T *previous = nullptr;
  bool armed = false;
};

// Binds an object for the length of a scope and unbinds it at the end, also
// when an exception leaves the scope. With null it unbinds at once and does
// nothing later.
template <typename T>
class ScopedBind {
public:
  explicit ScopedBind(const T &obj) : ScopedBind(&obj) {}
  explicit ScopedBind(const T *obj) {
    if (obj) {
      obj->bind();
      armed = true;
    } else {
      T::unbind();
    }
  }
  ScopedBind(const ScopedBind &) = delete;
  ScopedBind &operator=(const ScopedBind &) = delete;
  ~ScopedBind() {
    if (armed)
      T::unbind();
  }

private:
  bool armed = false;
};

} // namespace GL
} // namespace Kvt

#endif
