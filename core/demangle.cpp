/*
 * Turns a mangled name into readable text through the C++ ABI demangler, and returns the input
 * when demangling fails.
 */
#include "core/demangle.h"

#include <cstdlib>
#include <cxxabi.h>

namespace Kvt {
namespace Debug {

std::string demangle(const std::string &name) {
  int status = 0;
  char *text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string result = (status == 0 && text) ? std::string(text) : name;
  // The buffer comes from malloc, and freeing null after a failure does nothing.
  std::free(text);
  return result;
}

} // namespace Debug
} // namespace Kvt
