// Escaped text comes from data files: c_unescape must reject or decode any
// bytes without crashing, and escaping must always round-trip. The splitters
// must keep every non-separator byte of the text.
#include "core/strutils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);

  for (bool escape_8bit : {false, true})
    if (Kvt::c_unescape(Kvt::c_escape(text, escape_8bit)) != text)
      std::abort();

  try {
    const std::string decoded = Kvt::c_unescape(text);
    if (Kvt::c_unescape(Kvt::c_escape(decoded, true)) != decoded)
      std::abort();
  } catch (const std::invalid_argument &) {
  }

  // The first byte chooses the separator, the rest is the text.
  if (size > 1) {
    const char separator = text[0];
    const std::string body = text.substr(1);
    std::string joined;
    for (const std::string &piece : Kvt::split(body, separator))
      joined += piece;
    std::string expected;
    for (char c : body)
      if (c != separator)
        expected += c;
    if (joined != expected)
      std::abort();

    std::string rebuilt;
    bool first = true;
    for (const std::string &piece : Kvt::split_keeping_empty(body, separator)) {
      if (!first)
        rebuilt += separator;
      rebuilt += piece;
      first = false;
    }
    if (rebuilt != body)
      std::abort();
  }

  Kvt::strip(text);
  Kvt::strcasecmp(text, Kvt::toupper(text));
  return 0;
}
