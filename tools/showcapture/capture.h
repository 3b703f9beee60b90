#ifndef KVT_TOOLS_SHOWCAPTURE_CAPTURE_H
#define KVT_TOOLS_SHOWCAPTURE_CAPTURE_H

#include "core/timedelta.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Demo;

namespace Kvt {
namespace Graphics {
class GLContext;
class Window;
} // namespace Graphics
} // namespace Kvt

// A run of the whole show without the launcher: a window of a chosen size,
// fixed frame steps, the music into a WAV file, and the picture of chosen
// beats kept as PNG files. Errors are thrown to the caller, never shown in a
// dialog.
namespace ShowCapture {

// The beats whose first frame is kept: the section starts and the flashes.
const std::vector<float> &checkpoints();

// A stretch of the show whose frame times are summed up together.
struct Section {
  const char *name;
  float begin;
  float end; // exclusive, except for the last section
};
const std::vector<Section> &sections();

struct Settings {
  unsigned width = 320;
  unsigned height = 180;
  // The show advances exactly 1/fps seconds per frame: 32 gives 15 frames
  // per beat at 128 beats per minute.
  float fps = 32;
  // Where the PNG files go; empty keeps no frames.
  std::string frames_dir;
  // The WAV file of the music; empty plays no music and opens no sound
  // device. The music is mixed offline, through openal-soft's loopback
  // device, as much of it after each frame as that frame stands for: the
  // file holds exactly the show's length of music (MUSIC_RATE sample frames
  // a second, 16-bit stereo), frame n at sample frame ceil(n * rate / fps),
  // however slowly the frames are drawn.
  std::string wav;
  // Holds every frame until its time has come and plays the music in real
  // time through openal-soft's wave writer instead; a run that can't keep
  // up is reported behind.
  bool real_time = false;
  // Stops after the first frame that reaches this beat, above 0; the music
  // then ends with that frame's time. 0 plays the show to its end.
  float until = 0;
  // The beats whose first frame is kept, in ascending order.
  std::vector<float> checkpoints = ShowCapture::checkpoints();
  // Makes another show than the program's (for testing the run itself);
  // null for TavunkiRuroz2 over the show's collection.
  std::function<Demo *(Kvt::Graphics::Window &, Kvt::Graphics::GLContext &)> make_show;
  // Told after each frame the beat it reached and the beat the run ends at
  // (the show's end, or until when that comes first); none when empty.
  std::function<void(float beat, float end)> frame_drawn;
  // Told as each checkpoint's PNG file is complete on disk, in the order of
  // the checkpoints, before the next frame is drawn; none when empty.
  std::function<void(float checkpoint, const std::string &path)> picture_written;
};

struct FrameTime {
  float beat;     // show time after the frame
  double seconds; // pumping messages, advancing, drawing and swapping
};

struct Report {
  // Frames drawn, the first one (at beat 0) included.
  unsigned ticks = 0;
  // From the start of the run to the first frame on screen.
  double startup_seconds = 0;
  // From the first frame to the last.
  double show_seconds = 0;
  std::vector<FrameTime> frames;
  // The PNG files written, in the order of the checkpoints.
  std::vector<std::string> files;
  // Sample frames of music written offline.
  std::uint64_t music_frames = 0;
  // In real time: how late the latest frame began after its time; 0 when
  // every frame came in time.
  double behind_seconds = 0;
};

// The rate of the music written.
const unsigned MUSIC_RATE = 44100;

// The sample frames of music that stand for show time t at a rate: those
// before t, ceil(t * rate).
std::uint64_t music_frames_at(const Kvt::Time::TimeDelta &t, unsigned rate);

// The warning of a real-time run that fell more than a frame behind, naming
// the music's file; empty otherwise.
std::string lateness_warning(const Settings &settings, const Report &report);

// The name of the PNG of a checkpoint: "beat_151.9.png".
std::string frame_file_name(float beat);

// Builds the display, a window of the settings' size, its GL context, the
// show's collection over "data" or "tavunkiparty2.kdp" in the current
// directory and the show, and plays the show until it has finished. The
// PNG file of each checkpoint is written as soon as it is reached.
// LP_NATIVE_VECTOR_WIDTH is set to 128 first, so Mesa's software rasteriser
// computes the same pixels on every CPU.
Report run(const Settings &settings);

// Per section, the mean, 95th percentile and largest frame time in
// milliseconds and the beat the first of the largest frames reached, one
// line each, with a heading.
std::string summarize(const std::vector<FrameTime> &frames);

} // namespace ShowCapture

#endif
