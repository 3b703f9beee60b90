#include "stringcodec/iso2022jp.h"

#include "stringcodec/ascii.h"
#include "stringcodec/jisx0201.h"
#include "stringcodec/jisx0208.h"

#include <stdexcept>

namespace Kvt {
namespace StringCodec {

namespace {

const char ESC = 0x1B;

// The set that the escape at it selects, or -1 when there is no escape of
// ours there.
int escape_mode(std::string::const_iterator it, std::string::const_iterator end) {
  // Every escape that selects a set is ESC, one intermediate byte and one
  // final byte, so two bytes after ESC decide. Reading on to a final byte
  // however far away it is would make a run of unterminated escapes cost
  // quadratic time, and bytes folded into one number could alias a real
  // escape.
  if (end - it < 3 || it[0] != ESC)
    return -1;
  if (it[1] == '$' && (it[2] == 'B' || it[2] == '@'))
    return Iso2022Jp::JISX0208;
  if (it[1] == '(' && it[2] == 'B')
    return Iso2022Jp::ASCII;
  if (it[1] == '(' && it[2] == 'J')
    return Iso2022Jp::JISX0201_ROMAN;
  return -1;
}

} // namespace

bool Iso2022Jp::detect(const std::string &data) const {
  Decoder decoder(IGNORE_ERRORS);
  const auto end = data.end();
  for (auto i = data.begin(); i != end;) {
    auto before = i;
    if (decoder.decode_char(data, i) == -1) {
      // The decoder also answers -1 when the data ends after escapes; only
      // then is it no error.
      while (before != end && escape_mode(before, end) >= 0)
        before += 3;
      return before == end;
    }
  }
  return true;
}

void Iso2022Jp::Encoder::switch_mode(Mode m, std::string &out) {
  switch (m) {
  case ASCII:
    out.append("\x1B(B", 3);
    break;
  case JISX0201_ROMAN:
    out.append("\x1B(J", 3);
    break;
  case JISX0208:
    out.append("\x1B$B", 3);
    break;
  default:
    throw std::invalid_argument("Iso2022Jp::Encoder::switch_mode");
  }
  mode = m;
}

void Iso2022Jp::Encoder::encode_char(UnicodeChar c, std::string &out) {
  if (c >= 0 && c < 0x80) {
    // Apart from these two, the Roman set agrees with ASCII, so no switch
    // back is needed from it.
    if (c == 0x5C || c == 0x7E ? mode != ASCII : mode == JISX0208)
      switch_mode(ASCII, out);
    out += static_cast<char>(c);
  } else if (c == 0xA5 || c == 0x203E) {
    if (mode != JISX0201_ROMAN)
      switch_mode(JISX0201_ROMAN, out);
    out += c == 0xA5 ? '\x5C' : '\x7E';
  } else {
    Kuten k = ucs_to_jisx0208(c);
    if (!k)
      return error(c, out, "ISO-2022-JP");
    if (mode != JISX0208)
      switch_mode(JISX0208, out);
    char bytes[2] = {static_cast<char>(k.ku + 0x20), static_cast<char>(k.ten + 0x20)};
    out.append(bytes, 2);
  }
}

void Iso2022Jp::Encoder::sync(std::string &out) {
  if (mode != ASCII)
    switch_mode(ASCII, out);
}

void Iso2022Jp::Encoder::reset() {
  mode = ASCII;
}

void Iso2022Jp::Encoder::transliterate(UnicodeChar, std::string &out) {
  if (mode != ASCII)
    switch_mode(ASCII, out);
  out += '?';
}

Iso2022Jp::Decoder::Decoder(ErrorMode em) : Codec::Decoder(em), mode(ASCII), inner_decoder(new Ascii::Decoder(err_mode)) {}

Iso2022Jp::Decoder::~Decoder() {}

void Iso2022Jp::Decoder::switch_mode(Mode m) {
  std::unique_ptr<Codec::Decoder> fresh;
  switch (m) {
  case ASCII:
    fresh.reset(new Ascii::Decoder(err_mode));
    break;
  case JISX0201_ROMAN:
    fresh.reset(new JisX0201::Decoder(err_mode));
    break;
  case JISX0208:
    fresh.reset(new JisX0208::Decoder(err_mode));
    break;
  default:
    throw std::invalid_argument("Iso2022Jp::Decoder::switch_mode");
  }
  inner_decoder = std::move(fresh);
  mode = m;
}

UnicodeChar Iso2022Jp::Decoder::decode_char(const std::string &data, std::string::const_iterator &it) {
  const auto end = data.end();
  while (it != end) {
    if (*it != ESC) {
      if (!inner_decoder)
        throw std::logic_error("no sub-decoder");
      return inner_decoder->decode_char(data, it);
    }

    int m = escape_mode(it, end);
    if (m < 0) {
      // Not an escape of ours: the ESC stands for itself, and what follows
      // it decodes as ordinary text.
      ++it;
      return 0x1B;
    }
    switch_mode(static_cast<Mode>(m));
    it += 3;
  }
  return -1;
}

void Iso2022Jp::Decoder::reset() {
  switch_mode(ASCII);
}

} // namespace StringCodec
} // namespace Kvt
