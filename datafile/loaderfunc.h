#ifndef KVT_DATAFILE_LOADERFUNC_H
#define KVT_DATAFILE_LOADERFUNC_H

#include "datafile/argumentconversion.h"
#include "datafile/argumentstore.h"
#include "datafile/loader.h"
#include "datafile/loaderaction.h"
#include "datafile/statement.h"

#include <array>
#include <cstddef>
#include <string>
#include <typeinfo>
#include <utility>

namespace Kvt {
namespace DataFile {

namespace ConversionDetail {

// Where each parameter's arguments start: a vector of N components takes N.
template <typename... A>
constexpr std::array<unsigned, sizeof...(A) + 1> argument_offsets() {
  const unsigned counts[] = {ParameterConversion<A>::COUNT..., 0u};
  std::array<unsigned, sizeof...(A) + 1> offsets{};
  for (std::size_t i = 0; i < sizeof...(A); ++i)
    offsets[i + 1] = offsets[i] + counts[i];
  return offsets;
}

template <typename... A>
std::string signature_of() {
  std::string sig;
  ((sig += ParameterConversion<A>::signature()), ...);
  return sig;
}

} // namespace ConversionDetail

// Calls a member function of the loader class L (declared in L or in any of
// its bases, virtual or not) with the statement's arguments converted to its
// parameter types. Every conversion is done before the call; when the loader
// is not an L (std::bad_cast) or a conversion fails, nothing is called.
template <typename L, typename... A>
class LoaderFuncN : public LoaderAction {
public:
  typedef void (L::*Func)(A...);

  explicit LoaderFuncN(Func f) : func(f), cast_type(nullptr), cast_offset(0) {}

  void execute(Loader &loader, const Statement &statement) const override {
    call(loader, statement, std::index_sequence_for<A...>());
  }
  void execute(Loader &loader, const ArgumentStore &arguments) const override {
    call(loader, arguments, std::index_sequence_for<A...>());
  }
  std::string get_signature() const override { return ConversionDetail::signature_of<A...>(); }

private:
  static constexpr std::array<unsigned, sizeof...(A) + 1> OFFSETS = ConversionDetail::argument_offsets<A...>();

  // The loader as an L. Within one class of loader objects the L part lies
  // at a fixed distance from the Loader part, so the cast is worked out once
  // per class and then reused: a direct load runs an action millions of times
  // on the same loader.
  L &cast(Loader &loader) const {
    const std::type_info *type = &typeid(loader);
    if (type == cast_type)
      return *reinterpret_cast<L *>(reinterpret_cast<char *>(&loader) + cast_offset);
    L &target = dynamic_cast<L &>(loader);
    cast_offset = reinterpret_cast<char *>(&target) - reinterpret_cast<char *>(&loader);
    cast_type = type;
    return target;
  }

  template <std::size_t... I>
  void call(Loader &loader, const Statement &st, std::index_sequence<I...>) const {
    L &target = cast(loader);
    (target.*func)(ParameterConversion<A>::from_statement(st, OFFSETS[I])...);
  }
  template <std::size_t... I>
  void call(Loader &loader, const ArgumentStore &store, std::index_sequence<I...>) const {
    L &target = cast(loader);
    (target.*func)(ParameterConversion<A>::from_store(store, OFFSETS[I])...);
  }

  Func func;
  mutable const std::type_info *cast_type;
  mutable std::ptrdiff_t cast_offset;
};

template <typename L>
class LoaderFunc0 : public LoaderFuncN<L> {
public:
  using LoaderFuncN<L>::LoaderFuncN;
};

template <typename L, typename A1>
class LoaderFunc1 : public LoaderFuncN<L, A1> {
public:
  using LoaderFuncN<L, A1>::LoaderFuncN;
};

template <typename L, typename A1, typename A2>
class LoaderFunc2 : public LoaderFuncN<L, A1, A2> {
public:
  using LoaderFuncN<L, A1, A2>::LoaderFuncN;
};

template <typename L, typename A1, typename A2, typename A3>
class LoaderFunc3 : public LoaderFuncN<L, A1, A2, A3> {
public:
  using LoaderFuncN<L, A1, A2, A3>::LoaderFuncN;
};

template <typename L, typename A1, typename A2, typename A3, typename A4>
class LoaderFunc4 : public LoaderFuncN<L, A1, A2, A3, A4> {
public:
  using LoaderFuncN<L, A1, A2, A3, A4>::LoaderFuncN;
};

template <typename L, typename A1, typename A2, typename A3, typename A4, typename A5>
class LoaderFunc5 : public LoaderFuncN<L, A1, A2, A3, A4, A5> {
public:
  using LoaderFuncN<L, A1, A2, A3, A4, A5>::LoaderFuncN;
};

namespace ConversionDetail {

template <typename L, typename... A>
struct LoaderFuncFor;
template <typename L>
struct LoaderFuncFor<L> {
  typedef LoaderFunc0<L> type;
};
template <typename L, typename A1>
struct LoaderFuncFor<L, A1> {
  typedef LoaderFunc1<L, A1> type;
};
template <typename L, typename A1, typename A2>
struct LoaderFuncFor<L, A1, A2> {
  typedef LoaderFunc2<L, A1, A2> type;
};
template <typename L, typename A1, typename A2, typename A3>
struct LoaderFuncFor<L, A1, A2, A3> {
  typedef LoaderFunc3<L, A1, A2, A3> type;
};
template <typename L, typename A1, typename A2, typename A3, typename A4>
struct LoaderFuncFor<L, A1, A2, A3, A4> {
  typedef LoaderFunc4<L, A1, A2, A3, A4> type;
};
template <typename L, typename A1, typename A2, typename A3, typename A4, typename A5>
struct LoaderFuncFor<L, A1, A2, A3, A4, A5> {
  typedef LoaderFunc5<L, A1, A2, A3, A4, A5> type;
};

} // namespace ConversionDetail

template <typename L, typename... A>
void Loader::add(const std::string &keyword, void (L::*func)(A...)) {
  static_assert(sizeof...(A) <= 5, "keyword functions take at most five parameters");
  add(keyword, static_cast<LoaderAction *>(new typename ConversionDetail::LoaderFuncFor<L, A...>::type(func)));
}

} // namespace DataFile
} // namespace Kvt

#endif
