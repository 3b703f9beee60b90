#ifndef KVT_CORE_REGMATCH_H
#define KVT_CORE_REGMATCH_H

#include <cstdint>
#include <string>
#include <vector>

namespace Kvt {

// The result of matching a Regex against a text: one entry per group, group 0
// being the whole match. A failed match holds no groups at all.
class RegMatch {
public:
  struct Group {
    // The group took part in the match; the other fields mean nothing when
    // it did not.
    bool matched = false;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::uint32_t length = 0;
    std::string str;
  };

  // No match.
  RegMatch() {}
  // Takes the groups; each matched one gets its length and a copy of its text.
  RegMatch(const std::string &text, std::vector<Group> groups);

  // Throws std::out_of_range "RegMatch::group" for an index at or beyond the
  // number of groups (every index of a failed match).
  const Group &group(unsigned i) const;
  unsigned size() const { return groups_.size(); }

  explicit operator bool() const { return !groups_.empty(); }

private:
  // The matcher fills the groups in place.
  friend class Regex;

  std::vector<Group> groups_;
};

} // namespace Kvt

#endif
