#ifndef KVT_DATAFILE_ARGUMENTCONVERSION_H
#define KVT_DATAFILE_ARGUMENTCONVERSION_H

#include "core/except.h"
#include "core/lexicalconverter.h"
#include "core/linal/vector.h"
#include "datafile/argumentstore.h"
#include "datafile/statement.h"

#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Kvt {
namespace DataFile {

// How a keyword action takes a value of type T from the arguments of a
// statement or from the slots of a direct-load argument block:
// - signature(): the signature characters that T takes;
// - COUNT: how many arguments it takes (0: all the statement has);
// - from_statement(statement, k) and from_store(store, k): the value from
//   argument or slot k onwards.
// The primary template serves enumerations and any other type with a text
// input operator: a symbol whose name the operator reads.
template <typename T, typename Enable = void>
struct ArgumentConversion;

namespace ConversionDetail {

// A missing argument reads as an empty value, so a statement built in code
// with too few arguments fails like one with a wrong argument.
inline const Variant &argument(const Statement &st, unsigned index) {
  static const Variant none;
  return index < st.args.size() ? st.args[index].value : none;
}

inline char argument_kind(const Statement &st, unsigned index) {
  return index < st.args.size() ? st.args[index].signature : 0;
}

inline char slot_kind(const ArgumentStore &store, unsigned index) {
  const std::string &sig = store.get_info().key.signature;
  return index < sig.size() ? sig[index] : 0;
}

// The slot holds what its declared character stores; a slot of another kind
// (possible only with hand-made actions whose signature does not describe
// their parameters) is refused rather than misread.
template <typename Held>
const Held &slot(const ArgumentStore &store, unsigned index, char kind, char alt = 0) {
  char c = slot_kind(store, index);
  if (c != kind && (alt == 0 || c != alt))
    throw type_mismatch(typeid(Held), typeid(void));
  return store.get<Held>(index);
}

template <typename T, typename = void>
struct HasTextInput : std::false_type {};
template <typename T>
struct HasTextInput<T, std::void_t<decltype(std::declval<const LexicalConverter &>() >> std::declval<T &>())>>
    : std::true_type {};

} // namespace ConversionDetail

template <typename T, typename Enable>
struct ArgumentConversion {
  static_assert(ConversionDetail::HasTextInput<T>::value,
                "a parameter type of a keyword action needs a conversion or a text input operator");
  static constexpr unsigned COUNT = 1;
  static std::string signature() { return "e"; }
  static T from_statement(const Statement &st, unsigned k) {
    return lexical_cast<T>(ConversionDetail::argument(st, k).value<Symbol>().name);
  }
  static T from_store(const ArgumentStore &store, unsigned k) {
    return lexical_cast<T>(ConversionDetail::slot<std::string>(store, k, 'e'));
  }
};

// Integers: int and unsigned int keep the low 32 bits of the 64-bit value,
// with no range check.
template <typename T>
struct ArgumentConversion<T, std::enable_if_t<std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
                                              std::is_same_v<T, long long>>> {
  static constexpr unsigned COUNT = 1;
  static std::string signature() { return "i"; }
  static T from_statement(const Statement &st, unsigned k) {
    return static_cast<T>(ConversionDetail::argument(st, k).value<long long>());
  }
  static T from_store(const ArgumentStore &store, unsigned k) {
    return static_cast<T>(ConversionDetail::slot<long long>(store, k, 'i'));
  }
};

// Reals: an integer argument is accepted too, and goes through double.
template <typename T>
struct ArgumentConversion<T, std::enable_if_t<std::is_same_v<T, float> || std::is_same_v<T, double>>> {
  static constexpr unsigned COUNT = 1;
  static std::string signature() { return "f"; }
  static T from_statement(const Statement &st, unsigned k) {
    const Variant &v = ConversionDetail::argument(st, k);
    if (ConversionDetail::argument_kind(st, k) == 'i')
      return static_cast<T>(static_cast<double>(v.value<long long>()));
    return static_cast<T>(v.value<double>());
  }
  static T from_store(const ArgumentStore &store, unsigned k) {
    char kind = ConversionDetail::slot_kind(store, k);
    if (kind == 'f')
      return static_cast<T>(store.get<double>(k));
    if (kind == 'i')
      return static_cast<T>(static_cast<double>(store.get<long long>(k)));
    throw type_mismatch(typeid(double), typeid(void));
  }
};

template <>
struct ArgumentConversion<bool> {
  static constexpr unsigned COUNT = 1;
  static std::string signature() { return "b"; }
  static bool from_statement(const Statement &st, unsigned k) {
    return ConversionDetail::argument(st, k).value<bool>();
  }
  static bool from_store(const ArgumentStore &store, unsigned k) {
    return ConversionDetail::slot<bool>(store, k, 'b');
  }
};

template <>
struct ArgumentConversion<std::string> {
  static constexpr unsigned COUNT = 1;
  static std::string signature() { return "s"; }
  static std::string from_statement(const Statement &st, unsigned k) {
    return ConversionDetail::argument(st, k).value<std::string>();
  }
  static std::string from_store(const ArgumentStore &store, unsigned k) {
    return ConversionDetail::slot<std::string>(store, k, 's');
  }
};

// A fixed-size vector takes one argument per component: "fff" for three
// floats.
template <typename T, unsigned N>
struct ArgumentConversion<LinAl::Vector<T, N>> {
  static_assert(ArgumentConversion<T>::COUNT == 1, "vector components take one argument each");
  static constexpr unsigned COUNT = N;
  static std::string signature() {
    std::string sig;
    for (unsigned i = 0; i < N; ++i)
      sig += ArgumentConversion<T>::signature();
    return sig;
  }
  static LinAl::Vector<T, N> from_statement(const Statement &st, unsigned k) {
    LinAl::Vector<T, N> v;
    for (unsigned i = 0; i < N; ++i)
      v[i] = ArgumentConversion<T>::from_statement(st, k + i);
    return v;
  }
  static LinAl::Vector<T, N> from_store(const ArgumentStore &store, unsigned k) {
    LinAl::Vector<T, N> v;
    for (unsigned i = 0; i < N; ++i)
      v[i] = ArgumentConversion<T>::from_store(store, k + i);
    return v;
  }
};

// A list takes all the statement's arguments, each of the element's kind:
// "i*" for unsigned integers, "e*" for enumeration names. Only the single
// parameter of an action can be one.
template <typename T>
struct ArgumentConversion<std::vector<T>> {
  static_assert(ArgumentConversion<T>::COUNT == 1, "list elements take one argument each");
  static constexpr unsigned COUNT = 0;
  static std::string signature() { return ArgumentConversion<T>::signature() + "*"; }
  static std::vector<T> from_statement(const Statement &st, unsigned k) {
    std::vector<T> v;
    v.reserve(st.args.size() > k ? st.args.size() - k : 0);
    for (unsigned i = k; i < st.args.size(); ++i)
      v.push_back(ArgumentConversion<T>::from_statement(st, i));
    return v;
  }
  static std::vector<T> from_store(const ArgumentStore &store, unsigned k) {
    unsigned n = static_cast<unsigned>(store.get_info().key.signature.size());
    std::vector<T> v;
    v.reserve(n > k ? n - k : 0);
    for (unsigned i = k; i < n; ++i)
      v.push_back(ArgumentConversion<T>::from_store(store, i));
    return v;
  }
};

// The conversion of a parameter type as declared: const and references
// stripped.
template <typename T>
using ParameterConversion = ArgumentConversion<std::remove_cv_t<std::remove_reference_t<T>>>;

} // namespace DataFile
} // namespace Kvt

#endif
