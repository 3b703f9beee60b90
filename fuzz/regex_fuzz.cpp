// Compiles the first part of the input as a pattern and matches it against
// the rest; short inputs are also checked against the plain thread-list
// matcher.

#include "core/except.h"
#include "core/regex.h"
#include "tests/core/regex_reference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  // First byte: length of the pattern.
  const std::size_t plen = std::min<std::size_t>(data[0], size - 1);
  const std::string pattern(reinterpret_cast<const char *>(data + 1), plen);
  const std::string text(reinterpret_cast<const char *>(data + 1 + plen), size - 1 - plen);
  try {
    Kvt::Regex re(pattern);
    if (re.get_group_count() == 0)
      std::abort();
    const std::string listing = re.dump();
    if (listing.empty())
      std::abort();
    Kvt::RegMatch m = re.match(text);
    if (m) {
      const Kvt::RegMatch::Group &g = m.group(0);
      if (!g.matched || g.begin > g.end || g.end > text.size() || m.size() != re.get_group_count())
        std::abort();
      for (unsigned k = 0; k < m.size(); ++k) {
        const Kvt::RegMatch::Group &gk = m.group(k);
        if (gk.matched && (gk.begin > gk.end || gk.end > text.size() || gk.str != text.substr(gk.begin, gk.length)))
          std::abort();
      }
    }
    if (pattern.size() <= 24 && text.size() <= 24) {
      bool gave_up = false;
      const auto ref = KvtTest::ref_match(re, text, gave_up, 5000);
      if (!gave_up && !KvtTest::ref_compare(m, ref).empty())
        std::abort();
    }
  } catch (const Kvt::bad_regex &) {
  }
  return 0;
}
