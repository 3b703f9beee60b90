#include "gl/programs/uniform.h"

#include "gl/platform/entrypoints.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Kvt {
namespace GL {

namespace {

// Locations past this are sent without being remembered: GL hands out small
// locations, and a table indexed by a huge one would waste memory.
const int max_remembered_location = 4096;

// The record of one location: its shape, then the words of a single value
// of up to 16 components. Shape 0 is nothing known; SHAPE_APART a value
// kept in the program's sent_arrays; SHAPE_COVERED a later element of an
// array recorded at a lower location.
const std::size_t RECORD = 17;
const std::uint32_t SHAPE_APART = 0xFFFFFFFFu;
const std::uint32_t SHAPE_COVERED = 0xFFFFFFFEu;

// Whether the words held equal those of data; either way the held words
// become data's. Everything is loaded before anything is stored, so values
// of four words and more are compared four words at a time.
template <unsigned N>
inline bool compare_and_record(std::uint32_t *held, const void *data) {
#ifdef __SSE2__
  if constexpr (N >= 4) {
    constexpr unsigned V = N / 4;
    constexpr unsigned R = N % 4;
    static_assert(V == 1 || V == 2 || V == 4, "a vector, two, or a 4x4 matrix");
    const __m128i *in = static_cast<const __m128i *>(data);
    __m128i *out = reinterpret_cast<__m128i *>(held);
    const __m128i a0 = _mm_loadu_si128(in);
    __m128i diff = _mm_xor_si128(a0, _mm_loadu_si128(out));
    __m128i a1, a2, a3;
    if constexpr (V > 1) {
      a1 = _mm_loadu_si128(in + 1);
      diff = _mm_or_si128(diff, _mm_xor_si128(a1, _mm_loadu_si128(out + 1)));
    }
    if constexpr (V > 2) {
      a2 = _mm_loadu_si128(in + 2);
      a3 = _mm_loadu_si128(in + 3);
      diff = _mm_or_si128(diff, _mm_xor_si128(a2, _mm_loadu_si128(out + 2)));
      diff = _mm_or_si128(diff, _mm_xor_si128(a3, _mm_loadu_si128(out + 3)));
    }
    std::uint32_t tail[R ? R : 1];
    std::uint32_t tail_diff = 0;
    const unsigned char *in_tail = reinterpret_cast<const unsigned char *>(in + V);
    unsigned char *out_tail = reinterpret_cast<unsigned char *>(out + V);
    for (unsigned i = 0; i < R; ++i) {
      std::uint32_t old;
      std::memcpy(&tail[i], in_tail + 4 * i, 4);
      std::memcpy(&old, out_tail + 4 * i, 4);
      tail_diff |= tail[i] ^ old;
    }
    _mm_storeu_si128(out, a0);
    if constexpr (V > 1)
      _mm_storeu_si128(out + 1, a1);
    if constexpr (V > 2) {
      _mm_storeu_si128(out + 2, a2);
      _mm_storeu_si128(out + 3, a3);
    }
    for (unsigned i = 0; i < R; ++i)
      std::memcpy(out_tail + 4 * i, &tail[i], 4);
    return _mm_movemask_epi8(_mm_cmpeq_epi32(diff, _mm_setzero_si128())) == 0xFFFF && !tail_diff;
  }
#endif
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
[[gnu::noinline]] bool record_uniform(std::vector<std::uint32_t> &sent, std::vector<std::vector<std::uint32_t>> &apart,
                                      std::size_t index, unsigned count, unsigned components, const void *data) {
  // The later elements of an array are marked too, up to the last location
  // remembered.
  const std::size_t last = std::min<std::size_t>(index + std::max(count, 1u), max_remembered_location) - 1;
  if (sent.size() < (last + 1) * RECORD)
    sent.resize((last + 1) * RECORD, 0);
  std::uint32_t *record = sent.data() + index * RECORD;
  if (record[0] == SHAPE_COVERED) {
    // A value sent into an element of a recorded array: the array's record
    // no longer tells what GL holds.
    for (std::size_t i = index; i-- > 0;) {
      std::uint32_t &shape = sent[i * RECORD];
      if (shape == SHAPE_APART)
        shape = 0;
      if (shape != SHAPE_COVERED)
        break;
    }
    record[0] = 0;
  }
  const std::size_t words = std::size_t(count) * components;
  bool same;
  if (count == 1 && components <= RECORD - 1) {
    same = record[0] == components && !std::memcmp(record + 1, data, words * 4);
    record[0] = components;
    std::memcpy(record + 1, data, words * 4);
  } else {
    if (apart.size() <= index)
      apart.resize(index + 1);
    std::vector<std::uint32_t> &held = apart[index];
    same = record[0] == SHAPE_APART && held.size() == words + 2 && held[0] == count && held[1] == components &&
           !std::memcmp(held.data() + 2, data, words * 4);
    if (!same) {
      held.resize(words + 2);
      held[0] = count;
      held[1] = components;
      std::memcpy(held.data() + 2, data, words * 4);
    }
    record[0] = SHAPE_APART;
  }
  if (same)
    return true;
  // An array sent here also sets the locations of its later elements; what
  // was remembered for them no longer holds.
  for (std::size_t i = index + 1; i <= last; ++i)
    sent[i * RECORD] = SHAPE_COVERED;
  return false;
}

} // namespace

// The check of one value against the record, with the number of components
// known to the compiler.
struct SentUniforms {
  // 1 when GL already holds the value; 0 when it does not, recorded as held
  // now or not remembered; -1 when the general path has to decide.
  template <unsigned N>
  static int check(int location, unsigned count, const void *data) {
    const Program *program = Program::current();
    if (!program || location < 0 || location >= max_remembered_location)
      return 0;
    const std::size_t index = static_cast<std::size_t>(location);
    std::vector<std::uint32_t> &sent = program->sent_uniforms;
    // The record is whole when it starts inside: the size is a multiple of it.
    if (count == 1 && index * RECORD < sent.size() && sent[index * RECORD] == N)
      return compare_and_record<N>(sent.data() + index * RECORD + 1, data);
    return -1;
  }

  static bool general(int location, unsigned count, unsigned components, const void *data) {
    const Program *program = Program::current();
    if (!program || location < 0 || location >= max_remembered_location)
      return false;
    return record_uniform(program->sent_uniforms, program->sent_arrays, static_cast<std::size_t>(location), count,
                          components, data);
  }
};

bool uniform_already_sent(int location, unsigned count, unsigned components, const void *data) {
  return SentUniforms::general(location, count, components, data);
}

namespace {

template <unsigned N, typename Send>
[[gnu::noinline]] void send_general(int location, unsigned count, const void *data, Send send) {
  if (!SentUniforms::general(location, count, N, data))
    send();
}

// Sends unless GL holds the value already. The common case makes no call
// but the GL one, which then needs no registers saved.
template <unsigned N, typename Send>
inline void send_unless_held(int location, unsigned count, const void *data, Send send) {
  const int held = SentUniforms::check<N>(location, count, data);
  if (held > 0)
    return;
  if (held == 0)
    send();
  else
    send_general<N>(location, count, data, send);
}

} // namespace

template <>
void UniformScalar<int>::upload(int location, unsigned count, const int *data) {
  send_unless_held<1>(location, count, data, [=] { glUniform1iv(location, count, data); });
}

template <>
void UniformScalar<float>::upload(int location, unsigned count, const float *data) {
  send_unless_held<1>(location, count, data, [=] { glUniform1fv(location, count, data); });
}

template <>
void UniformVector<int, 2>::upload(int location, unsigned count, const int *data) {
  send_unless_held<2>(location, count, data, [=] { glUniform2iv(location, count, data); });
}

template <>
void UniformVector<float, 2>::upload(int location, unsigned count, const float *data) {
  send_unless_held<2>(location, count, data, [=] { glUniform2fv(location, count, data); });
}

template <>
void UniformVector<int, 3>::upload(int location, unsigned count, const int *data) {
  send_unless_held<3>(location, count, data, [=] { glUniform3iv(location, count, data); });
}

template <>
void UniformVector<float, 3>::upload(int location, unsigned count, const float *data) {
  send_unless_held<3>(location, count, data, [=] { glUniform3fv(location, count, data); });
}

template <>
void UniformVector<int, 4>::upload(int location, unsigned count, const int *data) {
  send_unless_held<4>(location, count, data, [=] { glUniform4iv(location, count, data); });
}

template <>
void UniformVector<float, 4>::upload(int location, unsigned count, const float *data) {
  send_unless_held<4>(location, count, data, [=] { glUniform4fv(location, count, data); });
}

template <>
void UniformMatrix<float, 2, 2>::upload(int location, unsigned count, const float *data) {
  send_unless_held<4>(location, count, data, [=] { glUniformMatrix2fv(location, count, GL_FALSE, data); });
}

template <>
void UniformMatrix<float, 3, 3>::upload(int location, unsigned count, const float *data) {
  send_unless_held<9>(location, count, data, [=] { glUniformMatrix3fv(location, count, GL_FALSE, data); });
}

template <>
void UniformMatrix<float, 4, 4>::upload(int location, unsigned count, const float *data) {
  send_unless_held<16>(location, count, data, [=] { glUniformMatrix4fv(location, count, GL_FALSE, data); });
}


} // namespace GL
} // namespace Kvt
