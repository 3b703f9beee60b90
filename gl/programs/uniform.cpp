#include "gl/programs/uniform.h"

#include "gl/platform/entrypoints.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Kvt {
namespace GL {

namespace {

// Locations past this are sent without being remembered: GL hands out small
// locations, and a table indexed by a huge one would waste memory.
const int max_remembered_location = 4096;

// Whether the words held equal those of data; either way the held words
// become data's.
template <unsigned N>
inline bool compare_and_record(std::uint32_t *held, const void *data) {
  std::uint32_t in[N];
  std::memcpy(in, data, sizeof in);
  std::uint32_t diff = 0;
  for (unsigned i = 0; i < N; ++i)
    diff |= in[i] ^ held[i];
  std::memcpy(held, in, sizeof in);
  return diff == 0;
}

// What does not fit the common case: the first value of a location, a
// change of shape, an array.
[[gnu::noinline]] bool record_uniform(std::vector<std::vector<std::uint32_t>> &sent, std::size_t index,
                                      unsigned count, unsigned components, const void *data) {
  if (sent.size() <= index)
    sent.resize(index + 1);
  std::vector<std::uint32_t> &held = sent[index];
  const std::size_t words = std::size_t(count) * components;
  const unsigned char *in = static_cast<const unsigned char *>(data);
  if (held.size() == words) {
    // Compared and recorded in one pass: when nothing differs the words
    // written are the ones already there.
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

} // namespace

// Kept small so that it is inlined into each upload below, where the number
// of components is a constant and the compare of one value has a size known
// to the compiler.
bool uniform_already_sent(int location, unsigned count, unsigned components, const void *data) {
  const Program *program = Program::current();
  if (!program || location < 0 || location >= max_remembered_location)
    return false;
  std::vector<std::vector<std::uint32_t>> &sent = program->sent_uniforms;
  const std::size_t index = static_cast<std::size_t>(location);
  if (count == 1 && index < sent.size() && sent[index].size() == components) {
    std::uint32_t *held = sent[index].data();
    switch (components) {
    case 1:
      return compare_and_record<1>(held, data);
    case 2:
      return compare_and_record<2>(held, data);
    case 3:
      return compare_and_record<3>(held, data);
    case 4:
      return compare_and_record<4>(held, data);
    case 9:
      return compare_and_record<9>(held, data);
    case 16:
      return compare_and_record<16>(held, data);
    default:
      break;
    }
  }
  return record_uniform(sent, index, count, components, data);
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
