#include "al/sounddecoder.h"

#include "al/except.h"
#include "al/mp3decoder.h"
#include "al/oggdecoder.h"
#include "core/formatter.h"
#include "io/bufferedfile.h"

#include <cstring>

namespace Kvt {
namespace AL {

SoundDecoder::SoundDecoder() : frequency(0), size(0), format(MONO8), eof_flag(false) {}

SoundDecoder::~SoundDecoder() = default;

void SoundDecoder::rewind()
{
  seek(0);
}

SoundDecoder *SoundDecoder::open_io(IO::Seekable &stream)
{
  // The decoders read the stream from its start, so the signature is taken
  // from there too, wherever the stream stood. Bytes beyond a short
  // stream's end read as zero.
  stream.seek(0, IO::FROM_START);
  unsigned char sig[8] = {};
  unsigned got = 0;
  while (got < sizeof(sig)) {
    unsigned n = stream.read(reinterpret_cast<char *>(sig) + got, sizeof(sig) - got);
    if (!n)
      break;
    got += n;
  }
  stream.seek(0, IO::FROM_START);

  if (!std::memcmp(sig, "OggS", 4))
    return new OggDecoder(stream);
  if ((sig[0] == 0xFF && (sig[1] & 0xE0) == 0xE0) || !std::memcmp(sig, "ID3", 3))
    return new Mp3Decoder(stream);

  std::string hex;
  for (unsigned i = 0; i < sizeof(sig); ++i) {
    if (i)
      hex += ' ';
    hex += Kvt::format("%02X", sig[i]);
  }
  throw unsupported_sound(hex);
}

SoundDecoder *SoundDecoder::open_file(const std::string &filename)
{
  std::unique_ptr<IO::Seekable> file(new IO::BufferedFile(filename, IO::READ));
  SoundDecoder *decoder = open_io(*file);
  decoder->source = std::move(file);
  return decoder;
}

} // namespace AL
} // namespace Kvt
