/*
 * Writes each staged file under NAME.part first, then renames all of them, so final names appear
 * only after every write has succeeded. parts records the scratch names for the destructor to
 * remove. commit clears parts once every rename has succeeded, so a finished commit leaves nothing
 * for the destructor to remove.
 */
#include "tools/fontgen/stagedoutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace Kvt {
namespace Tools {

namespace {

std::string reason() { return std::strerror(errno); }

// Writes path, naming the file the user asked for (shown) in errors rather
// than the scratch name.
void write_whole(const std::string &path, const std::string &shown, const std::string &bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    throw std::runtime_error("cannot write " + shown + ": " + reason());
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Saved before fclose, which may overwrite errno.
  int saved = errno;
  // A close error is reported only when the write itself succeeded, so the message names the first
  // failure.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    std::remove(path.c_str());
    throw std::runtime_error("cannot write " + shown + ": " + std::strerror(saved));
  }
}

} // namespace

StagedOutput::~StagedOutput() {
  for (const std::string &p : parts)
    std::remove(p.c_str());
}

void StagedOutput::add(const std::string &path, std::string bytes) { files.emplace_back(path, std::move(bytes)); }

void StagedOutput::commit() {
  for (const auto &f : files) {
    std::string part = f.first + ".part";
    // Recorded before writing, so the destructor removes it if the write throws.
    parts.push_back(part);
    write_whole(part, f.first, f.second);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::rename(parts[i].c_str(), files[i].first.c_str()) != 0)
      throw std::runtime_error("cannot write " + files[i].first + ": " + reason());
  }
  parts.clear();
}

} // namespace Tools
} // namespace Kvt
