// Version strings of a context and the values of the GL environment
// variables, all text from outside the program.

#include "gl/platform/extension.h"
#include "gl/platform/version.h"

#include "core/except.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  // The first line stands for the context's string, the rest for a forced value.
  std::string::size_type nl = text.find('\n');
  std::string context = text.substr(0, nl);
  std::string forced = nl == std::string::npos ? std::string() : text.substr(nl + 1);

  for (const char *prefix : {"OpenGL ES ", "OpenGL ES GLSL ES "}) {
    Kvt::GL::Version detected;
    try {
      detected = Kvt::GL::parse_context_version(context, prefix);
    } catch (const Kvt::lexical_error &) {
      continue;
    }
    try {
      Kvt::GL::Version result = Kvt::GL::apply_forced_version(detected, forced.c_str());
      // A forced value only ever lowers the version.
      if (!(detected >= result))
        std::abort();
      Kvt::GL::Version limit(forced);
      if (!(limit >= result))
        std::abort();
    } catch (const Kvt::lexical_error &) {
    }
  }

  try {
    Kvt::GL::Version v(text);
    // What was read writes back to the same numbers.
    Kvt::GL::Version again(std::to_string(v.major) + "." + std::to_string(v.minor));
    if (again != v)
      std::abort();
  } catch (const Kvt::lexical_error &) {
  }

  std::size_t total = 0;
  for (const std::string &name : Kvt::GL::split_name_list(text)) {
    if (name.empty() || name.find_first_of(" \t\r\n") != std::string::npos)
      std::abort();
    total += name.size();
  }
  if (total > text.size())
    std::abort();
  return 0;
}
