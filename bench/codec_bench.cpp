// Text codecs against glibc's iconv on the same texts.

#include "stringcodec/iso2022jp.h"
#include "stringcodec/utf8.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Kvt::StringCodec;

namespace {

// English, Finnish, Greek, Russian, Japanese and a few emoji: one, two, three
// and four bytes per character in UTF-8.
const char mixed_paragraph[] =
  "The quick brown fox jumps over the lazy dog. "
  "P\xC3\xA4iv\xC3\xA4\xC3\xA4 ja hyv\xC3\xA4\xC3\xA4 y\xC3\xB6t\xC3\xA4, s\xC3\xA4\xC3\xA4 on kaunis. "
  "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xB1 \xCF\x83\xCE\xBF\xCF\x85 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5. "
  "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! "
  "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82"
  "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82 "
  "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89 42\n";

// Kana and kanji with some ASCII between, as Japanese mail text has.
const char japanese_paragraph[] =
  "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE3\x80\x81\xE4\xB8\x96\xE7\x95\x8C\xEF\xBC\x81"
  "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"
  "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A\xE3\x81\xA8\xE6\xBC\xA2\xE5\xAD\x97 (ASCII 2024) "
  "\xE3\x81\x8C\xE6\xB7\xB7\xE3\x81\x96\xE3\x82\x8B\xE3\x80\x82\n";

// Appends whole paragraphs until the text holds at least size bytes, so it always ends on a
// paragraph boundary and never splits a multibyte sequence; it can overshoot by up to one
// paragraph less one byte.
std::string repeat(const char *paragraph, std::size_t size) {
  std::string text;
  while (text.size() < size)
    text += paragraph;
  return text;
}

const std::string &mixed_text() {
  // Built on first use and shared by both UTF-8 benchmarks, so both read the same bytes and
  // neither pays for building them inside its timing loop.
  static const std::string text = repeat(mixed_paragraph, 64 * 1024);
  return text;
}

const UnicodeString &japanese_text() {
  // Decoded from UTF-8 once, so both ISO-2022-JP benchmarks encode the same code points.
  static const UnicodeString text = Utf8::Decoder().decode(repeat(japanese_paragraph, 64 * 1024));
  return text;
}

iconv_t open_iconv(const char *to, const char *from) {
  // iconv_open reports failure as the value (iconv_t)-1, not a null handle; the program aborts
  // then, rather than timing a baseline with no converter.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1))
    std::abort();
  return cd;
}

void BM_Utf8Decode_Kvt(benchmark::State &state) {
  const std::string &text = mixed_text();
  Utf8::Decoder decoder(THROW_ON_ERROR);
  UnicodeString out;
  for (auto _ : state) {
    // Emptied each round so every decode starts from the same empty output and the string does not
    // grow across iterations.
    out.clear();
    decoder.decode(text, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts UTF-8 input bytes, as the baseline does, so the two throughputs compare directly.
  state.SetBytesProcessed(state.iterations() * text.size());
  state.counters["min_ratio"] = 0.5;
}
BENCHMARK(BM_Utf8Decode_Kvt);

void BM_Utf8Decode_Base(benchmark::State &state) {
  const std::string &text = mixed_text();
  iconv_t cd = open_iconv("WCHAR_T", "UTF-8");
  // iconv takes a non-const char ** for its input, so it works on a mutable copy of the text.
  std::string input = text;
  // Each UTF-8 byte yields at most one character, so one wchar_t per input byte is always room
  // enough.
  std::vector<wchar_t> out(text.size());
  for (auto _ : state) {
    // A call with all null arguments returns the converter to its initial state, so every round
    // starts alike.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *inp = &input[0];
    std::size_t inleft = input.size();
    char *outp = reinterpret_cast<char *>(out.data());
    std::size_t outleft = out.size() * sizeof(wchar_t);
    // iconv signals an error with (size_t)-1; the benchmark is then marked failed instead of
    // reporting the speed of a partial conversion.
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1))
      state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Utf8Decode_Base);

void BM_Iso2022JpEncode_Kvt(benchmark::State &state) {
  const UnicodeString &text = japanese_text();
  Iso2022Jp::Encoder encoder(THROW_ON_ERROR);
  std::string out;
  for (auto _ : state) {
    out.clear();
    encoder.encode(text, out);
    // Writes whatever the encoder still holds after the text, as the baseline's closing flush call
    // does.
    encoder.sync(out);
    benchmark::DoNotOptimize(out.data());
  }
  // Items are code points of the decoded text, the same count the baseline reports.
  state.SetItemsProcessed(state.iterations() * text.size());
  state.counters["min_ratio"] = 0.5;
}
BENCHMARK(BM_Iso2022JpEncode_Kvt);

void BM_Iso2022JpEncode_Base(benchmark::State &state) {
  const UnicodeString &text = japanese_text();
  iconv_t cd = open_iconv("ISO-2022-JP", "WCHAR_T");
  std::vector<wchar_t> input(text.begin(), text.end());
  // Eight bytes per character leave room for a two-byte character plus three-byte escape sequences
  // around it.
  std::string out(text.size() * 8, '\0');
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *inp = reinterpret_cast<char *>(input.data());
    std::size_t inleft = input.size() * sizeof(wchar_t);
    char *outp = &out[0];
    std::size_t outleft = out.size();
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &outp, &outleft) == static_cast<std::size_t>(-1))
      state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Iso2022JpEncode_Base);

} // namespace
