#ifndef KVT_DATAFILE_LOADVALUE_H
#define KVT_DATAFILE_LOADVALUE_H

#include "datafile/argumentconversion.h"
#include "datafile/argumentstore.h"
#include "datafile/loader.h"
#include "datafile/loaderaction.h"
#include "datafile/statement.h"

#include <string>
#include <type_traits>

namespace Kvt {
namespace DataFile {

namespace ConversionDetail {

// A data member's value from argument k. A pointer to a constant item names
// the item in the loader's collection: the collection is asked for first, so
// a loader without one fails before the argument is looked at.
template <typename T>
struct MemberConversion {
  static constexpr unsigned COUNT = ArgumentConversion<T>::COUNT;
  static std::string signature() { return ArgumentConversion<T>::signature(); }
  template <typename L>
  static T get(L &, const Statement &st, unsigned k) {
    return ArgumentConversion<T>::from_statement(st, k);
  }
  template <typename L>
  static T get(L &, const ArgumentStore &store, unsigned k) {
    return ArgumentConversion<T>::from_store(store, k);
  }
};

template <typename I>
struct MemberConversion<const I *> {
  static constexpr unsigned COUNT = 1;
  static std::string signature() { return "s"; }
  template <typename L>
  static const I *get(L &loader, const Statement &st, unsigned k) {
    auto &collection = loader.get_collection();
    return &collection.template get<I>(argument(st, k).template value<std::string>());
  }
  template <typename L>
  static const I *get(L &loader, const ArgumentStore &store, unsigned k) {
    auto &collection = loader.get_collection();
    return &collection.template get<I>(slot<std::string>(store, k, 's'));
  }
};

} // namespace ConversionDetail

// Stores argument 0 in a data member of the object that O::Loader (or a
// loader derived from it) is loading.
template <typename O, typename T>
class LoadValue1 : public LoaderAction {
public:
  typedef T O::*Member;

  explicit LoadValue1(Member m) : member(m) {}

  void execute(Loader &loader, const Statement &statement) const override { store(loader, statement); }
  void execute(Loader &loader, const ArgumentStore &arguments) const override { store(loader, arguments); }
  std::string get_signature() const override { return ConversionDetail::MemberConversion<T>::signature(); }

private:
  template <typename Source>
  void store(Loader &loader, const Source &source) const {
    typename O::Loader &l = dynamic_cast<typename O::Loader &>(loader);
    O &object = l.get_object();
    // Converted completely before the member changes.
    T value = ConversionDetail::MemberConversion<T>::get(l, source, 0);
    object.*member = value;
  }

  Member member;
};

// Stores arguments 0 and 1 in two data members. The first is assigned before
// the second argument is converted, so a bad second argument leaves the
// first member changed.
template <typename O, typename T1, typename T2>
class LoadValue2 : public LoaderAction {
public:
  typedef T1 O::*Member1;
  typedef T2 O::*Member2;

  LoadValue2(Member1 m1, Member2 m2) : member1(m1), member2(m2) {}

  void execute(Loader &loader, const Statement &statement) const override { store(loader, statement); }
  void execute(Loader &loader, const ArgumentStore &arguments) const override { store(loader, arguments); }
  std::string get_signature() const override {
    return ConversionDetail::MemberConversion<T1>::signature() + ConversionDetail::MemberConversion<T2>::signature();
  }

private:
  template <typename Source>
  void store(Loader &loader, const Source &source) const {
    typename O::Loader &l = dynamic_cast<typename O::Loader &>(loader);
    O &object = l.get_object();
    object.*member1 = ConversionDetail::MemberConversion<T1>::get(l, source, 0);
    object.*member2 =
        ConversionDetail::MemberConversion<T2>::get(l, source, ConversionDetail::MemberConversion<T1>::COUNT);
  }

  Member1 member1;
  Member2 member2;
};

template <typename O, typename T, typename>
void Loader::add(const std::string &keyword, T O::*member) {
  add(keyword, static_cast<LoaderAction *>(new LoadValue1<O, T>(member)));
}

template <typename O, typename T1, typename T2>
void Loader::add(const std::string &keyword, T1 O::*member1, T2 O::*member2) {
  add(keyword, static_cast<LoaderAction *>(new LoadValue2<O, T1, T2>(member1, member2)));
}

} // namespace DataFile
} // namespace Kvt

#endif
