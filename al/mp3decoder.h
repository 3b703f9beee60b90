#ifndef KVT_AL_MP3DECODER_H
#define KVT_AL_MP3DECODER_H

#include "al/sounddecoder.h"
#include "io/seekable.h"

#include <memory>

namespace Kvt {
namespace AL {

// MPEG audio, Layers I, II and III, through libmad's low-level interface
// over a 16384-byte input window; eof is set when a read finds the end.
//
// An encoder may put a tag frame first ("Xing" or "Info": a frame of
// silence whose data holds the stream's frame and byte counts). It is never
// played. When it carries LAME's extension, which records how many samples
// of silence the encoder put in front of the music and behind it, those are
// cut off together with the synthesis filter's own delay: sample 0 of the
// decoded PCM is sample 0 of what was encoded, and the size is the encoded
// length. Without that the decoded length is not known in advance and the
// size stays 0.
class Mp3Decoder : public SoundDecoder {
public:
  // Reads from the stream's current position. Throws std::runtime_error
  // "no mp3 data" when no frame header can be found, mp3_error for an error
  // libmad can't recover from.
  explicit Mp3Decoder(IO::Seekable &stream);
  ~Mp3Decoder() override;

  // Restarts at the beginning and skips whole frames by their headers; the
  // target frame is decoded as a continuous decoding would have done it. A
  // position beyond the data leaves nothing to read.
  void seek(unsigned position) override;
  unsigned read(char *buffer, unsigned size) override;

  // libmad's fixed point (28 fraction bits) to a signed 16-bit sample,
  // rounded to the nearest step, halves upwards, and clipped.
  static int convert_sample(int sample)
  {
    if (sample >= (1 << 28))
      return 32767;
    if (sample <= -(1 << 28))
      return -32768;
    int v = (sample + 4096) >> 13;
    return v > 32767 ? 32767 : v;
  }

  static const unsigned INPUT_SIZE = 16384;
  // Samples that libmad's Layer III synthesis puts in front of the first
  // sample of the encoder's input, besides the encoder's own delay.
  static constexpr unsigned SYNTHESIS_DELAY = 529;

  // The bytes of MPEG audio, from the tag frame on, that the tag frame
  // declares; 0 without a tag frame or without that count.
  IO::SeekOffset get_declared_bytes() const { return declared_bytes; }
  // The bytes from the first frame (the tag frame, if any) to the stream's
  // end, trailing tags included.
  IO::SeekOffset get_stream_bytes() const { return stream_bytes; }

  struct Private;

private:
  bool fill_input();
  bool decode_frame(bool synthesize);
  // Reads the tag frame when the frame whose header was just decoded is one.
  bool read_tag_frame();
  // Back to the stream's start with fresh decoder state.
  void restart();
  void restart_at(IO::SeekOffset offset);
  // Nothing more to read until the next seek.
  void end_of_data();
  // Absolute stream offset of the frame libmad decoded last.
  IO::SeekOffset frame_offset() const;

  std::unique_ptr<Private> mad;
  IO::Seekable &stream;
  std::unique_ptr<unsigned char[]> input;
  unsigned position;
  // Stream offset of the first frame (after an ID3v2 tag).
  IO::SeekOffset start_offset;
  // Stream offset of input[0].
  IO::SeekOffset window_offset;
  bool guard_added;
  bool ended;
  // Samples to drop in front of the music, the music's length in samples
  // (NO_LENGTH when not known), and the sample of the whole decoding that
  // pcm[position] is.
  unsigned skip;
  unsigned long long length;
  unsigned long long at;
  IO::SeekOffset declared_bytes;
  IO::SeekOffset stream_bytes;

  static constexpr unsigned long long NO_LENGTH = ~0ULL;
};

} // namespace AL
} // namespace Kvt

#endif
