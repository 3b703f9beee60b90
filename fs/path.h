#ifndef KVT_FS_PATH_H
#define KVT_FS_PATH_H

#include <iosfwd>
#include <string>
#include <vector>

namespace Kvt {
namespace FS {

// A normalised path: '/' is its only separator, empty pieces are dropped,
// and "." and ".." are resolved as far as the text allows. A relative path
// always starts with "." or a run of "..": './a/b', '../../a'. Components
// are cut from the text on demand; only separator positions are stored.
// Nothing here touches the file system.
class Path {
public:
  class Iterator;

  Path() = default;
  Path(const std::string &text);
  Path(const char *text);

  const std::string &str() const { return path; }
  bool empty() const { return path.empty(); }
  // The number of components: 0 for the empty path, 1 for the root.
  unsigned size() const;
  // Fails with std::invalid_argument "Path::operator[]" on the empty path.
  bool is_absolute() const;

  // A negative index counts from the end (-1 is the last component).
  std::string operator[](int index) const;
  // Skips start components and takes up to count (negative: all the rest).
  Path subpath(int start, int count = -1) const;

  // Appends other's components; an absolute right side replaces the path.
  Path &operator/=(const Path &other);
  Path operator/(const Path &other) const;

  // Compare without regard to the case of ASCII letters.
  bool operator==(const Path &other) const;
  bool operator!=(const Path &other) const { return !(*this == other); }
  bool operator<(const Path &other) const;
  bool operator>(const Path &other) const;

  Iterator begin() const;
  Iterator end() const;

private:
  void init(const std::string &text);
  void add_component(const std::string &comp);

  std::string path;
  std::vector<unsigned> separators;
};

// A bidirectional iterator over the components of a path.
class Path::Iterator {
public:
  const std::string &operator*() const { return current; }
  const std::string *operator->() const { return &current; }
  Iterator &operator++();
  Iterator &operator--();
  bool operator==(const Iterator &other) const { return iter == other.iter && end == other.end; }
  bool operator!=(const Iterator &other) const { return !(*this == other); }

private:
  friend class Path;
  Iterator(const Path &p, bool at_end);
  void update();

  const Path *path;
  std::vector<unsigned>::const_iterator iter;
  bool end;
  std::string current;
};

std::ostream &operator<<(std::ostream &out, const Path &p);

// The last component; empty for the empty path.
std::string basename(const Path &p);
// All but the last component; "." for a single relative component, the
// path itself for the root.
Path dirname(const Path &p);
// The text before the last '.' (all of it when there is none).
std::string basepart(const std::string &name);
// The text from the last '.' on, the dot included; empty when there is none.
std::string extpart(const std::string &name);
// path expressed from base. Both must be absolute or both relative, else
// std::invalid_argument "FS::relative".
Path relative(const Path &path, const Path &base);
// The leading components the two share.
Path common_ancestor(const Path &a, const Path &b);
// How many components path lies below ancestor; -1 when it is not below it.
// Both must be absolute or both relative, else std::invalid_argument
// "FS::descendant_depth".
int descendant_depth(const Path &path, const Path &ancestor);

} // namespace FS
} // namespace Kvt

#endif
