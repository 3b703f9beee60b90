/*
 * Keeps a normalised path as one string plus the offsets of its separators. init splits the text
 * at '/' and feeds each piece to add_component, which folds "." and ".." in as it appends.
 * Indexing, Iterator and the free helpers cut components from the string on demand between
 * neighbouring offsets. A rooted path stores a separator at offset 0, which is the root component
 * itself, so component i begins after separator i-1 whether or not there is a root. No function
 * here touches the file system.
 */
#include "fs/path.h"

#include "core/strutils.h"

#include <ostream>
#include <stdexcept>

namespace Kvt {
namespace FS {

namespace {

const char SEP = '/';
const char *const bad_index = "Path::operator[]";

} // namespace

Path::Path(const std::string &text) { init(text); }

Path::Path(const char *text) { init(text); }

// Example: "/a//b" adds the root, then "a", skips the empty piece between the slashes, then adds
// "b". The result is path "/a/b" with separators [0,2].
void Path::init(const std::string &text) {
  std::string::size_type pos = 0;
  while (pos < text.size()) {
    std::string::size_type sep = text.find(SEP, pos);
    if (pos == 0 && sep == 0)
      add_component(std::string(1, SEP));
    else if (sep != pos) {
      std::string::size_type stop = sep == std::string::npos ? text.size() : sep;
      add_component(text.substr(pos, stop - pos));
    }
    if (sep == std::string::npos)
      break;
    pos = sep + 1;
  }
}

// Appending to the root adds no separator, so "/" plus "a" gives "/a" with separators [0]. A
// relative path gains a leading "." first: "a" then "b" gives "./a/b" with [1,3].
void Path::add_component(const std::string &comp) {
  if (comp.size() == 1 && comp[0] == SEP) {
    path.assign(1, SEP);
    separators.assign(1, 0);
  } else if (comp == "..") {
    if (path.empty() || path == ".")
      path = "..";
    else if (path.size() == 1 && path[0] == SEP)
      ;
    else if (separators.empty() ? path == ".." : path.compare(separators.back() + 1, std::string::npos, "..") == 0) {
      separators.push_back(unsigned(path.size()));
      path += SEP;
      path += "..";
    } else if (separators.empty())
      path = ".";
    else {
      unsigned last = separators.back();
      // Removing the only name of a rooted path leaves the root.
      if (last == 0)
        path.erase(1);
      else {
        // Example: "./a" with [1] erases from offset 1 to give ".", and the separator is popped.
        path.erase(last);
        separators.pop_back();
      }
    }
  } else if (comp == ".") {
    if (path.empty())
      path = ".";
  } else {
    if (path.empty())
      path = ".";
    if (!(path.size() == 1 && path[0] == SEP)) {
      separators.push_back(unsigned(path.size()));
      path += SEP;
    }
    path += comp;
  }
}

unsigned Path::size() const {
  if (path.empty())
    return 0;
  if (path.size() == 1 && path[0] == SEP)
    return 1;
  // "./a/b" with [1,3] has three components: ".", "a" and "b".
  return unsigned(separators.size()) + 1;
}

bool Path::is_absolute() const { return (*this)[0][0] == SEP; }

std::string Path::operator[](int index) const {
  int n = int(size());
  if (index < 0)
    index += n;
  if (index < 0 || index >= n)
    throw std::invalid_argument(bad_index);
  if (index == 0) {
    if (separators.empty())
      return path;
    if (separators[0] == 0)
      return std::string(1, SEP);
    return path.substr(0, separators[0]);
  }
  // With a root, component i ends at separator i; otherwise at separator i.
  // In both cases it starts after separator i - 1.
  unsigned from = separators[index - 1] + 1;
  // The last component runs to the end of the text. For "/a/b" with [0,2], index 2 is taken from
  // offset 3 to 4, giving "b".
  unsigned to = unsigned(index) < separators.size() ? separators[index] : unsigned(path.size());
  return path.substr(from, to - from);
}

// A negative start skips the whole path and gives the empty path. Each component goes through /=,
// so the result is normalised again.
Path Path::subpath(int start, int count) const {
  Path result;
  Iterator i = begin(), e = end();
  for (; start > 0 && i != e; --start)
    ++i;
  if (start < 0)
    i = e;
  for (; count != 0 && i != e; ++i) {
    result /= Path(*i);
    if (count > 0)
      --count;
  }
  return result;
}

Path &Path::operator/=(const Path &other) {
  if (other.is_absolute())
    return *this = other;
  for (const std::string &comp : other)
    add_component(comp);
  return *this;
}

Path Path::operator/(const Path &other) const {
  Path result(*this);
  result /= other;
  return result;
}

bool Path::operator==(const Path &other) const { return strcasecmp(path, other.path) == 0; }

bool Path::operator<(const Path &other) const { return strcasecmp(path, other.path) < 0; }

bool Path::operator>(const Path &other) const { return strcasecmp(path, other.path) > 0; }

Path::Iterator Path::begin() const { return Iterator(*this, false); }

Path::Iterator Path::end() const { return Iterator(*this, true); }

// The iterator at a separator stands for the component that ends there. The one at
// separators.end() stands for the last component. end is a separate flag, which lets the position
// past the last component be told apart.
Path::Iterator::Iterator(const Path &p, bool at_end)
    : path(&p), iter(at_end ? p.separators.end() : p.separators.begin()), end(at_end || p.path.empty()) {
  update();
}

void Path::Iterator::update() {
  if (end) {
    current.clear();
    return;
  }
  const std::string &text = path->path;
  const std::vector<unsigned> &seps = path->separators;
  if (iter == seps.begin()) {
    if (seps.empty())
      current = text;
    else if (seps[0] == 0)
      current.assign(1, SEP);
    else
      current.assign(text, 0, seps[0]);
  } else {
    unsigned from = *(iter - 1) + 1;
    unsigned to = iter == seps.end() ? unsigned(text.size()) : *iter;
    current.assign(text, from, to - from);
  }
}

Path::Iterator &Path::Iterator::operator++() {
  const std::vector<unsigned> &seps = path->separators;
  if (iter == seps.end())
    end = true;
  else {
    // For the root, whose only separator is at offset 0, stepping past it must end the walk at
    // once, because no name follows it.
    ++iter;
    // The root's one separator is its only component.
    if (path->path.size() == 1)
      end = true;
  }
  update();
  return *this;
}

Path::Iterator &Path::Iterator::operator--() {
  const std::vector<unsigned> &seps = path->separators;
  if (end) {
    end = false;
    // From end, the root has to move iter back to its one separator, where its "/" starts. Any
    // other path's last component already sits at separators.end().
    if (path->path.size() == 1 && !seps.empty())
      --iter;
  } else if (iter != seps.begin())
    --iter;
  update();
  return *this;
}

std::ostream &operator<<(std::ostream &out, const Path &p) { return out << p.str(); }

std::string basename(const Path &p) {
  if (p.empty())
    return std::string();
  return p[-1];
}

Path dirname(const Path &p) {
  if (p.empty())
    return p;
  // Example: "./a/b" gives "./a", and "./a" gives ".".
  if (p.size() != 1)
    return p.subpath(0, int(p.size()) - 1);
  if (p.is_absolute())
    return p;
  return Path(".");
}

std::string basepart(const std::string &name) {
  std::string::size_type dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string extpart(const std::string &name) {
  std::string::size_type dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

Path relative(const Path &path, const Path &base) {
  if (path.is_absolute() != base.is_absolute())
    throw std::invalid_argument("FS::relative");
  Path::Iterator p = path.begin(), pe = path.end();
  Path::Iterator b = base.begin(), be = base.end();
  // Example: path "/a/b/c" from base "/a/d" shares "/" and "a". The "d" left in base becomes "..",
  // giving "../b/c". Identical paths give the empty path.
  for (; p != pe && b != be && *p == *b; ++p, ++b)
    ;
  Path result;
  for (; b != be; ++b)
    result /= Path("..");
  for (; p != pe; ++p)
    result /= Path(*p);
  return result;
}

Path common_ancestor(const Path &a, const Path &b) {
  Path result;
  Path::Iterator i = a.begin(), ie = a.end();
  Path::Iterator j = b.begin(), je = b.end();
  // An absolute path and a relative one differ at once ("/" against "."), so they share nothing.
  for (; i != ie && j != je && *i == *j; ++i, ++j)
    result /= Path(*i);
  return result;
}

int descendant_depth(const Path &path, const Path &ancestor) {
  if (path.is_absolute() != ancestor.is_absolute())
    throw std::invalid_argument("FS::descendant_depth");
  Path::Iterator p = path.begin(), pe = path.end();
  Path::Iterator a = ancestor.begin(), ae = ancestor.end();
  for (; p != pe && a != ae && *p == *a; ++p, ++a)
    ;
  // Example: "/a/b/c" under "/a" gives 2; "/a" under "/a/b" gives -1.
  if (a != ae)
    return -1;
  int depth = 0;
  for (; p != pe; ++p)
    ++depth;
  return depth;
}

} // namespace FS
} // namespace Kvt
