#ifndef KVT_TOOLS_STAGEDOUTPUT_H
#define KVT_TOOLS_STAGEDOUTPUT_H

#include <string>
#include <utility>
#include <vector>

namespace Kvt {
namespace Tools {

// The files a generator makes, held back until all of them are ready. A
// build step that fails half-way must leave no output behind that a later
// build would take for finished, so nothing reaches its final name before
// every file has been written in full: each goes to "NAME.part" first, and
// only then are all of them renamed. A failure removes the part files.
class StagedOutput {
public:
  StagedOutput() = default;
  StagedOutput(const StagedOutput &) = delete;
  StagedOutput &operator=(const StagedOutput &) = delete;
  // Removes part files of an unfinished commit.
  ~StagedOutput();

  void add(const std::string &path, std::string bytes);
  // Writes and renames every file; throws std::runtime_error naming the file
  // that could not be written.
  void commit();

private:
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> parts;
};

} // namespace Tools
} // namespace Kvt

#endif
