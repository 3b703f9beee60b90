#include "gl/platform/datatype.h"

#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"

#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

struct TypeInfo {
  DataType type;
  const char *name;
  unsigned size;
};

const TypeInfo types[] = {
    {BYTE, "BYTE", 1},   {UNSIGNED_BYTE, "UNSIGNED_BYTE", 1}, {SHORT, "SHORT", 2}, {UNSIGNED_SHORT, "UNSIGNED_SHORT", 2},
    {INT, "INT", 4},     {UNSIGNED_INT, "UNSIGNED_INT", 4},   {FLOAT, "FLOAT", 4}, {HALF_FLOAT, "HALF_FLOAT", 2},
};

const TypeInfo *find(DataType type) {
  for (const TypeInfo &info : types)
    if (info.type == type)
      return &info;
  return nullptr;
}

} // namespace

unsigned get_type_size(DataType type) {
  if (const TypeInfo *info = find(type))
    return info->size;
  throw std::invalid_argument("get_type_size");
}

void operator<<(LexicalConverter &conv, DataType type) {
  if (const TypeInfo *info = find(type))
    conv.set_result(info->name);
  else
    conv.set_result(format("DataType(%#x)", static_cast<unsigned>(type)));
}

void operator>>(const LexicalConverter &conv, DataType &type) {
  const std::string &text = conv.get();
  for (const TypeInfo &info : types)
    if (text == info.name) {
      type = info.type;
      return;
    }
  throw lexical_error(format("conversion of '%s' to DataType", text));
}

} // namespace GL
} // namespace Kvt
