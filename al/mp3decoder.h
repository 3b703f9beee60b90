#ifndef KVT_AL_MP3DECODER_H
#define KVT_AL_MP3DECODER_H

#include "al/sounddecoder.h"
#include "io/seekable.h"

#include <map>
#include <memory>
#include <vector>

namespace Kvt {
namespace AL {

// MPEG audio, Layers I, II and III, through libmad's low-level interface
// over a 16384-byte input window; eof is set when a read finds the end.
//
// The stream is taken to begin where a run of frames agrees: three frames
// (or every frame up to the music's end) of one layer, sample rate and
// channel count, each where the one before ends. In free format, where the
// headers leave the frame size to the distance between them, that run also
// fixes the size for the whole stream: a sync pattern in a frame's data is
// never taken for the next frame. Every ID3v2 tag in front is passed over,
// and the tags a music library puts behind the music (APEv2 with its
// footer, ID3v2 with its footer, Lyrics3, ID3v1) end it where they begin:
// cover art in a tag is never taken for frames.
//
// An encoder may put a tag frame first ("Xing" or "Info": a frame of
// silence whose data holds the stream's frame and byte counts). It is never
// played; it is found both where it belongs after a check word and where
// LAME puts it, as if the check word were not there. When it carries the
// extension that LAME and ffmpeg write (its check word right over the bytes
// in front of it, as LAME computes it, or over the frame's first 190 bytes,
// as ffmpeg does; or the encoder named LAME, Lavc or Lavf), which records how
// many samples of silence the encoder put in front of the music and behind
// it, those are cut off together with the synthesis filter's own delay:
// sample 0 of the decoded PCM is sample 0 of what was encoded. The tag's
// frame count is not trusted for that: the frames are counted by their
// headers when the decoder is made, the padding is cut at the stream's real
// end (nothing is cut there when the stream holds fewer bytes than the tag
// declares: it was cut short, and its end is music) and the size is what
// the stream holds. A delay and padding that leave no music are not trusted
// either: the stream then plays untrimmed, its size 0. Without the
// extension the decoded length is not known in advance and the size stays
// 0.
//
// Every frame keeps its place in time. A frame whose data can't be decoded
// plays as its length of silence; where bytes between two frames are lost
// (damage), the frames they held play as silence (see estimate_lost for
// how many). A frame found after a break is taken only where a run of frames
// begins there, so a sync pattern in damaged data is passed over. At such a
// break the bit reservoir and the overlap start afresh, as they do after a
// seek, so that a seek lands on the samples of a continuous decoding there
// too. A frame of another layer or sample rate than the stream's is taken
// for damage and passed over.
class Mp3Decoder : public SoundDecoder {
public:
  // Reads from the stream's current position. Throws std::runtime_error
  // "no mp3 data" when no frame header can be found, mp3_error for an error
  // libmad can't recover from.
  explicit Mp3Decoder(IO::Seekable &stream);
  ~Mp3Decoder() override;

  // Walks the frame headers from the beginning to the frame that holds the
  // position, then decodes from early enough that every frame whose output
  // reaches the position has its whole bit reservoir and the overlap it
  // inherits: the samples are those of a continuous decoding. A position
  // beyond the data leaves nothing to read.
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
  // Where the frames found so far put the next one.
  struct Timeline {
    // Where the next frame should begin (a frame found elsewhere follows a
    // break), and its first sample.
    IO::SeekOffset next_offset = 0;
    unsigned long long next_sample = 0;
    unsigned long long frames = 0;
    // The bit rate of every frame so far, 0 once they differ.
    unsigned long bitrate = 0;
    // Bytes of frame data so far (in Layer III without the headers, check
    // words and side information, as the bit reservoir counts them).
    unsigned long long main_data = 0;
    // The sizes of the last frames, the latest at (sized - 1) % NEIGHBOURS.
    static constexpr unsigned NEIGHBOURS = 4;
    unsigned sizes[NEIGHBOURS] = {};
    unsigned sized = 0;
  };
  // A frame found by its header.
  struct Frame {
    IO::SeekOffset offset = 0;
    unsigned samples = 0;
    // Not where the frame before it ended, and the samples of silence that
    // stand for the frames lost in between.
    bool broken = false;
    unsigned long long lost = 0;
    // Its first sample, after the lost ones.
    unsigned long long first_sample = 0;
    // Where its data begins in the bit reservoir and where its own part
    // starts, counted as Timeline::main_data.
    long long data_begin = 0;
    unsigned long long data_start = 0;
  };

  // What the stream's frames share: a frame that differs belongs to other
  // data. mono is -1 where the channels may change (within the stream).
  struct Kind {
    int layer = 0;
    unsigned rate = 0;
    int mono = -1;
  };
  // Frames found one after another by their headers alone.
  struct Run {
    unsigned count = 0;
    // The next frame would begin at or past the music's end.
    bool reaches_end = false;
    // The sizes and bit rates of the first frames (up to NEIGHBOURS).
    unsigned sizes[Timeline::NEIGHBOURS] = {};
    unsigned long bitrates[Timeline::NEIGHBOURS] = {};
    // In free format, the bytes of each frame without its padding.
    unsigned free_data = 0;
  };

  // The tag frame's table of where each hundredth of the stream's time
  // begins. It tells the time in a stretch of lost bytes of a variable-rate
  // stream to within a hundredth or two of the whole.
  struct TimeTable {
    bool present = false;
    // In 256ths of the bytes from the tag frame on.
    unsigned char starts[100] = {};
    double frames = 0;
    double bytes = 0;
    IO::SeekOffset origin = 0;

    // The frames before the byte at the offset, read between the
    // hundredths as if the bytes were spread evenly over each.
    double frames_at(IO::SeekOffset offset) const;
    // The fewest and the most frames that can lie between the bytes at the
    // two offsets.
    void bounds(IO::SeekOffset from, IO::SeekOffset to, double &least, double &most) const;
  };
  // A break found when the whole stream is walked, and the frames lost
  // there as estimated from it alone.
  struct Break {
    IO::SeekOffset offset;
    double estimate;
    // The fewest and the most frames the lost bytes can hold.
    double least, most;
  };

  bool fill_input();
  // The next frame header libmad finds, left pending; false at the end.
  bool find_header();
  // In free format, moves libmad to the next sync pattern from where it
  // would look for one; false when the window holds none.
  bool sync_free_format();
  // The next header of a frame of this stream, left pending and entered in
  // the timeline; false at the end.
  bool next_header(Timeline &timeline, Frame &frame);
  // The frames lost in the bytes between the timeline's next offset and the
  // frame whose header is pending, which begins a run.
  double estimate_lost(const Timeline &timeline, IO::SeekOffset offset, const Run &after, double &least,
                       double &most) const;
  // Decodes the pending frame and synthesizes it, or makes it silence.
  void decode_pending(const Frame &frame);
  // Reads the tag frame when the frame whose header was just decoded is one.
  bool read_tag_frame();
  // Back to the stream's start with fresh decoder state.
  void restart();
  void restart_at(IO::SeekOffset offset);
  // Fresh overlap and synthesis filter, as a restart leaves them.
  void mute();
  // Nothing more to read until the next seek.
  void end_of_data();
  // Passes over the next count samples without handing them out.
  void pass(unsigned long long count);
  // Absolute stream offset of the frame libmad decoded last.
  IO::SeekOffset frame_offset() const;
  // The bytes of the stream at the offset, as many as there are up to the
  // music's end (at most 4096); their count in available.
  const unsigned char *peek(IO::SeekOffset offset, unsigned &available);
  // The frames of the kind that follow one another from the offset, up to
  // want of them. In free format they are the stream's size, or before that
  // is known, the first size that the frames after the first agree with.
  Run run_at(IO::SeekOffset offset, const Kind &kind, unsigned want);
  // The same with free-format frames of free_data bytes and their padding.
  Run run_sized(IO::SeekOffset offset, const Kind &kind, unsigned want, unsigned free_data);
  // Where the music begins: the first frame of a run, from the offset on.
  // In free format it sets the stream's frame size from that run.
  IO::SeekOffset lock_on(IO::SeekOffset from);

  std::unique_ptr<Private> mad;
  IO::Seekable &stream;
  std::unique_ptr<unsigned char[]> input;
  unsigned position;
  // Stream offset of the first frame (after an ID3v2 tag and a tag frame).
  IO::SeekOffset start_offset;
  // Stream offset of input[0], of the next byte to read into the window,
  // and of the end of the music (where the tags behind it begin).
  IO::SeekOffset window_offset;
  IO::SeekOffset read_offset;
  IO::SeekOffset music_end;
  bool guard_added;
  bool ended;
  // The stream's layer: a frame of another layer or rate is taken for
  // damage.
  int layer;
  // In free format, the bytes of every frame without its padding, and the
  // rate that makes libmad take frames of that size; 0 in other streams.
  unsigned free_data;
  unsigned long free_rate;
  Timeline timeline;
  // The tag frame says the encoder varied the bit rate.
  bool rate_varies;
  TimeTable time_table;
  // The frames lost at each break, by the offset of the frame after it,
  // when the whole stream has been walked; else they are estimated as the
  // breaks are found.
  std::map<IO::SeekOffset, unsigned long long> lost_at;
  std::vector<Break> *breaks;
  // Bytes of the stream read for a look ahead, and their offset.
  std::vector<unsigned char> probe;
  IO::SeekOffset probe_offset;
  // Samples of silence to hand out before pcm[position].
  unsigned long long silence;
  // Samples to drop in front of the music, the music's length in samples
  // (NO_LENGTH when not known), and the sample of the whole decoding that
  // is handed out next.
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
