/*
 * Holds a match's groups: the constructor fills each matched group's length and text from its
 * offsets, and group throws out_of_range past the last group.
 */
#include "core/regmatch.h"

#include <stdexcept>
#include <utility>

namespace Kvt {

RegMatch::RegMatch(const std::string &text, std::vector<Group> groups) : groups_(std::move(groups)) {
  for (Group &g : groups_) {
    if (!g.matched)
      continue;
    // Groups that did not match keep their fields as passed in.
    g.length = g.end - g.begin;
    g.str = text.substr(g.begin, g.length);
  }
}

const RegMatch::Group &RegMatch::group(unsigned i) const {
  if (i >= groups_.size())
    throw std::out_of_range("RegMatch::group");
  return groups_[i];
}

} // namespace Kvt
