#ifndef KVT_CORE_VARIANT_H
#define KVT_CORE_VARIANT_H

#include "core/except.h"

#include <memory>
#include <type_traits>
#include <typeinfo>

namespace Kvt {

// A value of any copyable type, or none. Reading it as any type but the one
// it holds throws type_mismatch: there are no conversions between types.
class Variant {
public:
  class StoreBase {
  public:
    virtual ~StoreBase() = default;
    virtual const std::type_info &type() const = 0;
    virtual StoreBase *clone() const = 0;
  };

  template <typename T>
  class Store final : public StoreBase {
  public:
    explicit Store(const T &d) : data(d) {}
    const std::type_info &type() const override { return typeid(T); }
    Store *clone() const override { return new Store(data); }

    T data;
  };

  Variant() = default;

  template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Variant>>>
  Variant(const T &value) : store_(new Store<std::decay_t<T>>(value)) {}

  Variant(const Variant &other) : store_(other.store_ ? other.store_->clone() : nullptr) {}
  Variant(Variant &&other) noexcept = default;

  Variant &operator=(const Variant &other) {
    // Cloned before the old store goes, so that assigning a variant to itself
    // (or to a value inside its own store) keeps the value.
    std::unique_ptr<StoreBase> copy(other.store_ ? other.store_->clone() : nullptr);
    store_ = std::move(copy);
    return *this;
  }

  Variant &operator=(Variant &&other) noexcept = default;

  bool empty() const { return !store_; }

  // The type of the held value; void when empty.
  const std::type_info &type() const { return store_ ? store_->type() : typeid(void); }

  template <typename T>
  bool holds() const {
    return dynamic_cast<const Store<T> *>(store_.get()) != nullptr;
  }

  template <typename T>
  T &value() {
    if (Store<T> *s = dynamic_cast<Store<T> *>(store_.get()))
      return s->data;
    throw type_mismatch(typeid(T), type());
  }

  template <typename T>
  const T &value() const {
    if (const Store<T> *s = dynamic_cast<const Store<T> *>(store_.get()))
      return s->data;
    throw type_mismatch(typeid(T), type());
  }

private:
  std::unique_ptr<StoreBase> store_;
};

} // namespace Kvt

#endif
