/*
 * Builds exception messages as the failing function's name, a colon and a text for the code:
 * OpenAL's own string, a fixed table for vorbisfile codes, or the bare number for libmad.
 */
#include "al/except.h"

#include "core/formatter.h"

#include <AL/al.h>

namespace Kvt {
namespace AL {

namespace {

std::string al_text(int code)
{
  const ALchar *text = alGetString(code);
  // When alGetString gives no text, the code itself is shown, as in "Unknown error (5)".
  if (text)
    return text;
  return format("Unknown error (%d)", code);
}

} // namespace

al_error::al_error(const std::string &function, int code)
    : std::runtime_error(format("%s: %s", function, al_text(code))), code_(code)
{}

std::string ogg_error::get_text(int code)
{
  switch (code) {
  case -1: return "No data available";
  case -3: return "Missing or corrupt data";
  case -128: return "Read error";
  case -129: return "Internal inconsistency";
  case -130: return "Not implemented";
  case -131: return "Invalid argument";
  case -132: return "Not Vorbis data";
  case -133: return "Corrupt Vorbis header";
  case -134: return "Unsupported version";
  case -137: return "Bad link";
  case -138: return "Stream is not seekable";
  }
  // Codes outside the table still yield a message, so -2 gives "Unknown error (-2)".
  return format("Unknown error (%d)", code);
}

ogg_error::ogg_error(const std::string &function, int code)
    : std::runtime_error(format("%s: %s", function, get_text(code))), code_(code)
{}

mp3_error::mp3_error(const std::string &function, int code)
    : std::runtime_error(format("%s: %s", function, format("%d", code)))
{}

} // namespace AL
} // namespace Kvt
