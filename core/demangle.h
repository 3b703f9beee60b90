#ifndef KVT_CORE_DEMANGLE_H
#define KVT_CORE_DEMANGLE_H

#include <string>

namespace Kvt {
namespace Debug {

// The readable form of a mangled type name as std::type_info::name gives it
// ("i" becomes "int"); a name that isn't a valid mangled type comes back
// unchanged.
std::string demangle(const std::string &name);

} // namespace Debug
} // namespace Kvt

#endif
