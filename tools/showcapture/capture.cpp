/*
 * Plays a show from start to end at fixed frame steps. Along the way it records each frame's time,
 * keeps the screen picture at chosen beats as PNG files, and can write the music into a WAV file.
 * run builds the display, window and GL context, then the optional sound output, then the show. It
 * waits for the window to be exposed, then loops over ticks. In each tick it paces frames in real
 * time or renders the music offline, and it reports through the settings' callbacks. WaveOutput
 * plays the music in real time into openal-soft's wave writer; OfflineOutput mixes it on demand
 * through the loopback device. summarize later groups the recorded frame times by section.
 */
#include "tools/showcapture/capture.h"

#include "al/context.h"
#include "al/device.h"
#include "demo/driverprimer.h"
#include "demo/resources.h"
#include "demo/tavunkiruroz2.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"
#include "graphics/x11/windowprivate.h"
#include "tools/fontgen/pngwriter.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sigc++/connection.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace ShowCapture {

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The stream state is checked only after close, so a failed write and a failed flush on close both
// end in the same exception.
void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out)
    throw std::runtime_error("can't write " + path);
}

// openal-soft reads its configuration when the first device opens: the wave
// writer then takes the place of any sound output.
class WaveOutput {
public:
  // Both environment variables must be set before the device is constructed, or openal-soft would
  // read its usual configuration and open a real sound output. mkstemp makes a unique file; the
  // descriptor is closed at once and the file is then rewritten through its path.
  explicit WaveOutput(const std::string &wav) {
    char name[] = "/tmp/showcapture-alsoft-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
      throw std::runtime_error("can't make a configuration file for the wave writer");
    close(fd);
    conf = name;
    write_file(conf, "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n[wave]\nfile = " + wav +
                         "\n");
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    device.reset(new Kvt::AL::Device);
    context.reset(new Kvt::AL::Context(*device));
  }
  // The context goes before the device it was made on, and the temporary configuration file is
  // removed only once the device has closed.
  ~WaveOutput() {
    // The device closes the file.
    context.reset();
    device.reset();
    std::remove(conf.c_str());
  }
  WaveOutput(const WaveOutput &) = delete;
  WaveOutput &operator=(const WaveOutput &) = delete;

private:
  std::string conf;
  std::unique_ptr<Kvt::AL::Device> device;
  std::unique_ptr<Kvt::AL::Context> context;
};

// openal-soft's loopback device as the sound output: it mixes only when
// asked, as many sample frames as asked, and those are written to a WAV file
// of 16-bit stereo. The mix is of 32-bit floats, which hold 16-bit samples
// played at full gain exactly (no dithering, no limiter), so the file holds
// the music's own samples.
class OfflineOutput {
public:
  // The limiter and HRTF are switched off where the device offers them, so neither alters the
  // mixed samples. The attribute list ends with a 0 entry, as alcCreateContext expects. On each
  // failure after the device opens, what was opened so far is closed before throwing.
  OfflineOutput(const std::string &wav, unsigned rate) : rate(rate) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
      throw std::runtime_error("OpenAL has no loopback device to mix the music offline");
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    device = open(nullptr);
    if (!device)
      throw std::runtime_error("Couldn't get OpenAL device");
    std::vector<ALCint> attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                      ALC_FREQUENCY, static_cast<ALCint>(rate)};
    if (alcIsExtensionPresent(device, "ALC_SOFT_output_limiter"))
      attributes.insert(attributes.end(), {ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
    if (alcIsExtensionPresent(device, "ALC_SOFT_HRTF"))
      attributes.insert(attributes.end(), {ALC_HRTF_SOFT, ALC_FALSE});
    attributes.push_back(0);
    context = alcCreateContext(device, attributes.data());
    if (!context) {
      alcCloseDevice(device);
      throw std::runtime_error("Couldn't create OpenAL context");
    }
    alcMakeContextCurrent(context);
    file = std::fopen(wav.c_str(), "wb");
    if (!file) {
      close_device();
      throw std::runtime_error("can't write " + wav);
    }
    path = wav;
    // Writes a header with zero sizes, so the samples start at byte 44 and the header can be
    // rewritten in place later.
    write_header();
  }
  ~OfflineOutput() {
    if (file)
      std::fclose(file);
    close_device();
  }
  OfflineOutput(const OfflineOutput &) = delete;
  OfflineOutput &operator=(const OfflineOutput &) = delete;

  // Mixes the sound up to sample frame end and writes it.
  void render_until(std::uint64_t end) {
    // Each piece is 4096 sample frames: 2 floats per frame in mix, and 4 bytes per frame (two
    // 16-bit channels) in bytes. An end at or before frames writes nothing.
    const unsigned piece = 4096;
    mix.resize(piece * 2);
    bytes.resize(piece * 4);
    while (frames < end) {
      unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(piece, end - frames));
      render(device, mix.data(), static_cast<ALCsizei>(n));
      for (unsigned i = 0; i < 2 * n; ++i) {
        // Scales by 32768 and clamps: 1.0 gives 32768, clamped to 32767; -1.0 gives -32768; 0.5
        // gives 16384. Each sample is written low byte first, as WAV expects.
        long v = std::lrint(static_cast<double>(mix[i]) * 32768.0);
        v = std::max(-32768L, std::min(32767L, v));
        bytes[2 * i] = static_cast<char>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
      }
      if (std::fwrite(bytes.data(), 4, n, file) != n)
        throw std::runtime_error("can't write " + path);
      frames += n;
    }
  }

  // Puts the sizes into the header and closes the file.
  void finish() {
    // The header is rewritten with the final sizes. file is set to null so the destructor doesn't
    // close it a second time.
    write_header();
    int failed = std::fclose(file);
    file = nullptr;
    if (failed)
      throw std::runtime_error("can't write " + path);
  }

  std::uint64_t get_frames() const { return frames; }

private:
  unsigned rate;
  ALCdevice *device = nullptr;
  ALCcontext *context = nullptr;
  LPALCRENDERSAMPLESSOFT render = nullptr;
  std::FILE *file = nullptr;
  std::string path;
  std::uint64_t frames = 0;
  std::vector<float> mix;
  std::vector<char> bytes;

  // The context is first made no longer current, so it isn't destroyed while still in use.
  void close_device() {
    alcMakeContextCurrent(nullptr);
    if (context)
      alcDestroyContext(context);
    alcCloseDevice(device);
  }

  // A canonical 44-byte header, its sizes those of what is written so far.
  void write_header() {
    // The data size is capped so that 36 + data still fits the 32-bit RIFF size. The byte rate is
    // rate * 4, e.g. 44100 * 4 = 176400, and the block alignment is 4 bytes: 2 channels of 16
    // bits.
    std::uint32_t data = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames * 4, 0xFFFFFFFFull - 36));
    std::string h = "RIFF";
    auto le = [&h](std::uint32_t v, unsigned n) {
      for (unsigned i = 0; i < n; ++i)
        h += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    le(36 + data, 4);
    h += "WAVEfmt ";
    le(16, 4);
    le(1, 2); // PCM
    le(2, 2);
    le(rate, 4);
    le(rate * 4, 4);
    le(4, 2);
    le(16, 2);
    h += "data";
    le(data, 4);
    // After the header is written, the file position returns to the end, so later render_until
    // calls keep appending samples.
    if (std::fseek(file, 0, SEEK_SET) || std::fwrite(h.data(), 1, h.size(), file) != h.size() ||
        std::fseek(file, 0, SEEK_END))
      throw std::runtime_error("can't write " + path);
  }
};

// One channel of an X pixel, as 8 bits.
unsigned char channel(unsigned long pixel, unsigned long mask) {
  // Shifts the mask down to its lowest set bit and scales the field to 0..255. For example, mask
  // 0xF800 gives shift 11 and field mask 0x1F: a field of 31 gives 255, and a field of 16 gives 16
  // * 255 / 31 = 131.
  if (!mask)
    return 0;
  unsigned shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return static_cast<unsigned char>(((pixel >> shift) & mask) * 255 / mask);
}

// The picture on screen, rows from the top, RGB: the front buffer as the X
// server shows it. Mesa's software rasteriser doesn't read its front buffer
// back through GL; the server has it.
std::vector<unsigned char> read_front_buffer(Kvt::Graphics::Window &window, unsigned w, unsigned h) {
  // glFinish makes sure drawing is complete before the server's copy is read.
  glFinish();
  const Kvt::Graphics::Window::Private &priv = window.get_private();
  XImage *image = XGetImage(priv.display, priv.handle, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!image)
    throw std::runtime_error("can't read the window's picture");
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      unsigned char *out = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      out[0] = channel(p, image->red_mask);
      out[1] = channel(p, image->green_mask);
      out[2] = channel(p, image->blue_mask);
    }
  XDestroyImage(image);
  return rgb;
}

// The window is drawn on only once the server has mapped it; reading the
// first frame before that would read nothing.
void wait_until_exposed(Kvt::Graphics::Display &display, Kvt::Graphics::Window &window) {
  bool exposed = false;
  // The lambda captures a local flag, so it is disconnected before returning.
  sigc::connection c = window.signal_expose.connect(
      [&exposed](unsigned, unsigned, unsigned, unsigned, const Kvt::Graphics::Window::Event &) { exposed = true; });
  auto end = Clock::now() + std::chrono::seconds(10);
  // display.tick dispatches the window's events, which is where the expose signal fires. The loop
  // sleeps 2 ms between polls and gives up after 10 seconds.
  while (!exposed && Clock::now() < end) {
    display.tick();
    if (!exposed)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  c.disconnect();
  if (!exposed)
    throw std::runtime_error("the window was not shown within 10 seconds");
}

} // namespace

const std::vector<float> &checkpoints() {
  static const std::vector<float> beats = {0,   30,  60,  110, 151.9f, 170, 183.9f, 200, 235.9f,
                                           270, 290, 304, 330, 375,    390, 408,    424, 444};
  return beats;
}

const std::vector<Section> &sections() {
  static const std::vector<Section> list = {
      {"plasma", 0, 87},          {"twister", 87, 148},
      {"terrain and greetings", 148, 236}, {"mirror balls", 236, 301},
      {"scroller and hex dump", 301, 366.5f}, {"reprise", 366.5f, 432},
      {"end", 432, 444}};
  return list;
}

// t.raw() counts microseconds, and the result is rounded up. At 32 fps one frame interval is 31250
// µs: 31250 * 44100 = 1378125000, and dividing by 1000000 gives 1378.125, rounded up to 1379. A
// zero or negative time gives 0.
std::uint64_t music_frames_at(const Kvt::Time::TimeDelta &t, unsigned rate) {
  if (t.raw() <= 0)
    return 0;
  std::uint64_t product = static_cast<std::uint64_t>(t.raw()) * rate;
  return (product + 999999) / 1000000;
}

std::string lateness_warning(const Settings &settings, const Report &report) {
  // Warns only in real time and only when the lateness exceeds one frame interval, e.g. 1/32 =
  // 0.03125 s at 32 fps; the negated comparison also keeps a NaN from warning.
  if (!settings.real_time || !(report.behind_seconds > 1 / static_cast<double>(settings.fps)))
    return std::string();
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", report.behind_seconds);
  std::string what = settings.wav.empty() ? std::string("the frames came late")
                                          : "the music in " + settings.wav + " is ahead of the frames";
  return std::string("the run fell behind real time by up to ") + text + " s: " + what;
}

std::string frame_file_name(float beat) {
  char name[32];
  // The width of 5 with zero padding gives fixed-width names that sort in beat order: 0 gives
  // "beat_000.0.png", 30 gives "beat_030.0.png".
  std::snprintf(name, sizeof name, "beat_%05.1f.png", static_cast<double>(beat));
  return name;
}

Report run(const Settings &settings) {
  if (!(settings.fps > 0))
    throw std::invalid_argument("the frame rate must be above 0");
  if (settings.width < 8 || settings.height < 8)
    throw std::invalid_argument("a window side below 8 pixels");
  // Set before the GL context is created, so the rasteriser sees it when it starts.
  setenv("LP_NATIVE_VECTOR_WIDTH", "128", 1);

  Report report;
  Clock::time_point started = Clock::now();

  Kvt::Graphics::Display display;
  Kvt::Graphics::WindowOptions opts;
  opts.width = settings.width;
  opts.height = settings.height;
  Kvt::Graphics::Window window(display, opts);
  Kvt::Graphics::GLContext context(window, Kvt::Graphics::GLOptions());
  try {
    // Frames come as fast as they are drawn.
    context.set_swap_interval(0);
  } catch (const std::runtime_error &) {
    // Without swap control there is no waiting anyway.
  }
  prime_gl_driver();
  std::unique_ptr<WaveOutput> wave;
  std::unique_ptr<OfflineOutput> offline;
  // Real time uses openal-soft's wave writer; otherwise the music is mixed offline frame by frame.
  // An empty wav makes neither.
  if (!settings.wav.empty()) {
    if (settings.real_time)
      wave.reset(new WaveOutput(settings.wav));
    else
      offline.reset(new OfflineOutput(settings.wav, MUSIC_RATE));
  }

  std::unique_ptr<Resources> resources;
  std::unique_ptr<Demo> show;
  if (settings.make_show) {
    show.reset(settings.make_show(window, context));
  } else {
    resources.reset(new Resources);
    show.reset(new TavunkiRuroz2(window, context, *resources));
  }
  if (wave || offline)
    show->enable_music();
  show->set_fps(settings.fps);
  // The show lasts until its last entry ends.
  float end_beat = 0;
  for (const Sequencer::Entry &e : show->get_sequencer().get_entries())
    end_beat = std::max(end_beat, e.end);
  // A positive until can only shorten the run. The music's end, though, is taken from end_beat in
  // beats times the beat duration, so a run stopped early stops the music at its last frame
  // instead.
  const float run_end = settings.until > 0 ? std::min(settings.until, end_beat) : end_beat;
  const Kvt::Time::TimeDelta interval_time = show->get_frame_interval();
  const std::uint64_t music_end = music_frames_at(
      Kvt::Time::TimeDelta(static_cast<std::int64_t>(static_cast<double>(end_beat) *
                                                      static_cast<double>(show->get_sequencer().get_beat_duration().raw()))),
      MUSIC_RATE);
  bool finished = false, stopped = false;
  show->signal_finished.connect([&finished] { finished = true; });

  window.show();
  wait_until_exposed(display, window);

  const std::vector<float> &marks = settings.checkpoints;
  std::size_t next_mark = 0;
  Clock::duration interval = std::chrono::microseconds(show->get_frame_interval().raw());
  Clock::time_point first_frame = started;
  while (!finished) {
    Clock::time_point due;
    // The first frame is never held; each later frame n is due at first_frame + n intervals, so
    // lateness doesn't accumulate into the schedule.
    if (settings.real_time && report.ticks > 0) {
      due = first_frame + interval * report.ticks;
      std::this_thread::sleep_until(due);
    }
    Clock::time_point t0 = Clock::now();
    if (settings.real_time && report.ticks > 0)
      report.behind_seconds = std::max(report.behind_seconds, seconds(t0 - due));
    display.tick();
    show->tick();
    // The music under this frame, until the next one's time.
    if (offline)
      offline->render_until(std::min(music_end, music_frames_at(interval_time * (report.ticks + 1), MUSIC_RATE)));
    Clock::time_point t1 = Clock::now();
    float beat = show->get_sequencer().get_beat();
    if (report.ticks == 0) {
      // Later frames are timed from the first frame's end, after any startup cost.
      first_frame = t1;
      report.startup_seconds = seconds(t1 - started);
    }
    ++report.ticks;
    report.frames.push_back(FrameTime{beat, seconds(t1 - t0)});

    // A frame may pass several checkpoints at once: each gets this picture.
    if (next_mark < marks.size() && beat >= marks[next_mark]) {
      std::string png;
      if (!settings.frames_dir.empty())
        png = Kvt::Tools::encode_png(read_front_buffer(window, settings.width, settings.height), settings.width,
                                     settings.height, 3);
      for (; next_mark < marks.size() && beat >= marks[next_mark]; ++next_mark) {
        if (settings.frames_dir.empty())
          continue;
        std::string path = settings.frames_dir + "/" + frame_file_name(marks[next_mark]);
        write_file(path, png);
        report.files.push_back(path);
        if (settings.picture_written)
          settings.picture_written(marks[next_mark], path);
      }
    }
    if (settings.frame_drawn)
      settings.frame_drawn(beat, run_end);
    // The frame that reaches until is the last one drawn; stopped keeps the music from being mixed
    // on to the show's end.
    if (settings.until > 0 && beat >= settings.until) {
      stopped = true;
      break;
    }
  }
  report.show_seconds = seconds(Clock::now() - first_frame);
  if (offline) {
    // A run stopped early has the music of the frames it drew.
    if (!stopped)
      offline->render_until(music_end);
    offline->finish();
    report.music_frames = offline->get_frames();
  }

  // The show goes before the collection whose items it holds.
  show.reset();
  return report;
}

std::string summarize(const std::vector<FrameTime> &frames) {
  std::string text = "section                  frames   mean ms    p95 ms    max ms  max at beat\n";
  const std::vector<Section> &list = sections();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Section &s = list[i];
    bool last = i + 1 == list.size();
    std::vector<double> ms;
    // The first of the slowest frames: a stall shows where it happens.
    const FrameTime *slowest = nullptr;
    for (const FrameTime &f : frames)
      if (f.beat >= s.begin && (f.beat < s.end || (last && f.beat <= s.end))) {
        ms.push_back(f.seconds * 1000);
        // The comparison is strict, so among equal times the earliest frame stays.
        if (!slowest || f.seconds > slowest->seconds)
          slowest = &f;
      }
    char line[160];
    if (ms.empty()) {
      std::snprintf(line, sizeof line, "%-24s %6d %9s %9s %9s %12s\n", s.name, 0, "-", "-", "-", "-");
    } else {
      std::sort(ms.begin(), ms.end());
      double sum = 0;
      for (double m : ms)
        sum += m;
      // The nearest rank: the smallest time that at least 95% of the frames
      // don't exceed.
      std::size_t rank = (ms.size() * 95 + 99) / 100;
      std::snprintf(line, sizeof line, "%-24s %6zu %9.2f %9.2f %9.2f %12.2f\n", s.name, ms.size(), sum / ms.size(),
                    ms[rank - 1], ms.back(), static_cast<double>(slowest->beat));
    }
    text += line;
  }
  return text;
}

} // namespace ShowCapture
