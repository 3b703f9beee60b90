#ifndef KVT_CORE_ENUMTEXT_H
#define KVT_CORE_ENUMTEXT_H

#include "core/lexicalconverter.h"

#include <cstddef>
#include <string>

namespace Kvt {

// One name of an enumeration's text form.
template <typename E>
struct EnumName {
  const char *name;
  E value;
};

// The first entry of table whose name is text exactly (case and spaces
// count), or null. Any entry type with a name member will do, so a table that
// carries more than names serves as it is.
template <typename Entry, std::size_t N>
const Entry *find_enum_name(const Entry (&table)[N], const std::string &text) {
  for (const Entry &entry : table)
    if (text == entry.name)
      return &entry;
  return nullptr;
}

// Throws Kvt::lexical_error "conversion of '<text>' to <type_name>", the
// message of every enumeration reader.
[[noreturn]] void throw_enum_conversion_error(const std::string &text, const char *type_name);

// "<type_name>(0x..)", the text of a value that has no name.
std::string unnamed_enum_text(const char *type_name, unsigned value);

// Reads the value of the entry named by the converter's text; no other text
// (no number, no other case) is accepted. value is assigned only on success.
// Entries need name and value members.
template <typename E, typename Entry, std::size_t N>
void read_enum(const LexicalConverter &conv, E &value, const Entry (&table)[N], const char *type_name) {
  const std::string &text = conv.get();
  if (const Entry *entry = find_enum_name(table, text))
    value = entry->value;
  else
    throw_enum_conversion_error(text, type_name);
}

// Writes the name of the first entry holding value, or its unnamed text.
template <typename E, typename Entry, std::size_t N>
void write_enum(LexicalConverter &conv, E value, const Entry (&table)[N], const char *type_name) {
  for (const Entry &entry : table)
    if (entry.value == value) {
      conv.set_result(entry.name);
      return;
    }
  conv.set_result(unnamed_enum_text(type_name, static_cast<unsigned>(value)));
}

} // namespace Kvt

#endif
