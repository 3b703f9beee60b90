// Any text parses into a path whose text is a fixed point of parsing and
// whose components rebuild it.
#include "fs/path.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// Splits the input at its first newline, parses the part before it as a path p, and aborts unless
// p's text parses back unchanged, holds no "//", has a trailing slash only when one character
// long, and equals the join of its components, whose count must match p.size(). Without a newline
// the right part q is empty. A nonempty q is joined to p and checked the same way; common_ancestor
// and dirname are called only to catch crashes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  std::string text(reinterpret_cast<const char *>(bytes), size);
  std::string::size_type half = text.find('\n');
  std::string right = half == std::string::npos ? std::string() : text.substr(half + 1);
  Kvt::FS::Path p(text.substr(0, half));
  const std::string &normal = p.str();
  if (Kvt::FS::Path(normal).str() != normal)
    std::abort();
  if (normal.find("//") != std::string::npos || (normal.size() > 1 && normal.back() == '/'))
    std::abort();
  Kvt::FS::Path rebuilt;
  unsigned count = 0;
  for (const std::string &comp : p) {
    rebuilt /= Kvt::FS::Path(comp);
    ++count;
  }
  if (count != p.size() || rebuilt.str() != normal)
    std::abort();
  if (!p.empty()) {
    if (p[-1] != Kvt::FS::basename(p))
      std::abort();
    Kvt::FS::Path q(right);
    if (!q.empty()) {
      Kvt::FS::Path joined = p / q;
      if (Kvt::FS::Path(joined.str()).str() != joined.str())
        std::abort();
      if (p.is_absolute() == q.is_absolute()) {
        Kvt::FS::Path rel = Kvt::FS::relative(q, p);
        int depth = Kvt::FS::descendant_depth(q, p);
        // Equal components leave nothing to walk.
        if ((depth == 0) != rel.empty())
          std::abort();
      }
      Kvt::FS::common_ancestor(p, q);
    }
    Kvt::FS::dirname(p);
  }
  return 0;
}
