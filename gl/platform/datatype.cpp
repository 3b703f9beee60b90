/*
 * Gives each GL data type its byte size and text name from one table. get_type_size and the text
 * conversions all look values up in it, so the table alone decides which types are known.
 */
#include "gl/platform/datatype.h"

#include "core/enumtext.h"

#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

struct TypeInfo {
  DataType value;
  const char *name;
  unsigned size;
};

// Sizes are those of the GL types; HALF_FLOAT is 2 bytes, the rest follow their C counterparts.
const TypeInfo types[] = {
    {BYTE, "BYTE", 1},   {UNSIGNED_BYTE, "UNSIGNED_BYTE", 1}, {SHORT, "SHORT", 2}, {UNSIGNED_SHORT, "UNSIGNED_SHORT", 2},
    {INT, "INT", 4},     {UNSIGNED_INT, "UNSIGNED_INT", 4},   {FLOAT, "FLOAT", 4}, {HALF_FLOAT, "HALF_FLOAT", 2},
};

// A linear scan is enough for eight entries; null means the value has no entry.
const TypeInfo *find(DataType type) {
  for (const TypeInfo &info : types)
    if (info.value == type)
      return &info;
  return nullptr;
}

} // namespace

unsigned get_type_size(DataType type) {
  if (const TypeInfo *info = find(type))
    return info->size;
  // Any value outside the table, such as a DataType cast from another GL number, ends here.
  throw std::invalid_argument("get_type_size");
}

void operator<<(LexicalConverter &conv, DataType type) { write_enum(conv, type, types, "DataType"); }

void operator>>(const LexicalConverter &conv, DataType &type) { read_enum(conv, type, types, "DataType"); }

} // namespace GL
} // namespace Kvt
