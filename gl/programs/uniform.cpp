#include "gl/programs/uniform.h"

#include "gl/platform/entrypoints.h"

#include <cstdint>
#include <vector>

namespace Kvt {
namespace GL {

namespace {

// Locations past this are sent without being remembered: GL hands out small
// locations, and a table indexed by a huge one would waste memory.
const int max_remembered_location = 4096;

} // namespace

bool uniform_already_sent(int location, unsigned count, unsigned components, const void *data) {
  const Program *program = Program::current();
  if (!program || location < 0 || location >= max_remembered_location)
    return false;
  std::vector<std::vector<std::uint32_t>> &sent = program->sent_uniforms;
  const std::size_t index = static_cast<std::size_t>(location);
  if (sent.size() <= index)
    sent.resize(index + 1);
  std::vector<std::uint32_t> &held = sent[index];
  const std::size_t words = std::size_t(count) * components;
  const unsigned char *in = static_cast<const unsigned char *>(data);
  if (held.size() == words) {
    // Compared and recorded in one pass: for the few words of a uniform
    // this beats a memcmp and a memcpy, and when nothing differs the
    // words written are the ones already there.
    std::uint32_t diff = 0;
    std::uint32_t *h = held.data();
    for (std::size_t i = 0; i < words; ++i) {
      std::uint32_t w;
      std::memcpy(&w, in + i * 4, 4);
      diff |= w ^ h[i];
      h[i] = w;
    }
    if (!diff)
      return true;
  } else {
    held.resize(words);
    std::memcpy(held.data(), in, words * 4);
  }
  // An array sent here also sets the locations of its later elements; what
  // was remembered for them no longer holds.
  for (std::size_t i = index + 1; i < sent.size() && i < index + count; ++i)
    sent[i].clear();
  return false;
}

template <>
void UniformScalar<int>::upload(int location, unsigned count, const int *data) {
  if (!uniform_already_sent(location, count, 1, data))
    glUniform1iv(location, count, data);
}

template <>
void UniformScalar<float>::upload(int location, unsigned count, const float *data) {
  if (!uniform_already_sent(location, count, 1, data))
    glUniform1fv(location, count, data);
}

template <>
void UniformVector<int, 2>::upload(int location, unsigned count, const int *data) {
  if (!uniform_already_sent(location, count, 2, data))
    glUniform2iv(location, count, data);
}

template <>
void UniformVector<float, 2>::upload(int location, unsigned count, const float *data) {
  if (!uniform_already_sent(location, count, 2, data))
    glUniform2fv(location, count, data);
}

template <>
void UniformVector<int, 3>::upload(int location, unsigned count, const int *data) {
  if (!uniform_already_sent(location, count, 3, data))
    glUniform3iv(location, count, data);
}

template <>
void UniformVector<float, 3>::upload(int location, unsigned count, const float *data) {
  if (!uniform_already_sent(location, count, 3, data))
    glUniform3fv(location, count, data);
}

template <>
void UniformVector<int, 4>::upload(int location, unsigned count, const int *data) {
  if (!uniform_already_sent(location, count, 4, data))
    glUniform4iv(location, count, data);
}

template <>
void UniformVector<float, 4>::upload(int location, unsigned count, const float *data) {
  if (!uniform_already_sent(location, count, 4, data))
    glUniform4fv(location, count, data);
}

template <>
void UniformMatrix<float, 2, 2>::upload(int location, unsigned count, const float *data) {
  if (!uniform_already_sent(location, count, 4, data))
    glUniformMatrix2fv(location, count, GL_FALSE, data);
}

template <>
void UniformMatrix<float, 3, 3>::upload(int location, unsigned count, const float *data) {
  if (!uniform_already_sent(location, count, 9, data))
    glUniformMatrix3fv(location, count, GL_FALSE, data);
}

template <>
void UniformMatrix<float, 4, 4>::upload(int location, unsigned count, const float *data) {
  if (!uniform_already_sent(location, count, 16, data))
    glUniformMatrix4fv(location, count, GL_FALSE, data);
}


} // namespace GL
} // namespace Kvt
