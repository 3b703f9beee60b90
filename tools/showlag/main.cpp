// showlag: plays the show in a window as the program does, its music through
// openal-soft's wave writer, and tells for every new picture which beat of
// the music was heard when the X server showed it.

#include "al/context.h"
#include "al/device.h"
#include "al/private.h"
#include "al/sounddecoder.h"
#include "demo/colorfadeaction.h"
#include "demo/resources.h"
#include "demo/tavunkiruroz2.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"
#include "graphics/x11/windowprivate.h"
#include "tools/showlag/picturematch.h"

#include <AL/alc.h>
#include <AL/alext.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sigc++/connection.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Printed whole on -h, and on stderr after any unknown option.
const char HELP[] =
    "Usage: showlag [OPTION]...\n"
    "Plays the show from the data in the current directory in a window on\n"
    "$DISPLAY, as the program plays it with its music, the music mixed in real\n"
    "time into a WAV file by openal-soft's wave writer. Afterwards the music is\n"
    "found in the recording, and every frame's beat is set against the beat of\n"
    "the music written when the X server showed its picture (the lag: music\n"
    "minus picture), as a viewer outside the program sees it. A connection of\n"
    "showlag's own to the X server watches the window through the DAMAGE\n"
    "extension on a thread of its own, and stamps each damage notify as it\n"
    "arrives with the sound device's clock (what the wave writer has written);\n"
    "a frame's picture is the first notify that arrives after its frame began\n"
    "and after the previous frame's picture, before halfway from its return to\n"
    "the next frame's: a frame without one (a swap that put nothing up) is NOT\n"
    "SEEN, and left out of the lags. For each watched beat it prints the\n"
    "frames around it, the lag of the first picture at or past it that was\n"
    "seen, the longest time without a new picture and the pictures shown\n"
    "twice. The wave writer writes the music as it is mixed; the lag less the\n"
    "output latency that the device reports is the lag against the music as a\n"
    "sound device of that latency would play it.\n"
    "Every frame goes to frames.txt: its start, the return of its frame (the\n"
    "swap returned) and when the X server showed its picture (seconds), time\n"
    "drawn (start to return), beat, the music and lag when it was shown, the\n"
    "music and lag at the return, lead, content, and the cost the show\n"
    "foresaw for that content when the frame began (-1: not known). Last it\n"
    "names each colour fade of a beat or more that no picture showed on its\n"
    "way: none from a quarter of the way through it to its end.\n"
    "\n"
    "  -s, --size WxH    the window's size (default: 1280x720)\n"
    "      --from BEAT   start the show and its music there (default: 0)\n"
    "      --to BEAT     stop at the first frame at or past BEAT (default: 444)\n"
    "      --watch LIST  beats to report, comma-separated (default: the changes\n"
    "                    of stage and page and the ends of flashes: 152,184,\n"
    "                    236,237,384,400,416)\n"
    "  -o, --output DIR  where the recording and frames.txt go (default: .)\n"
    "  -h, --help        this text\n";

// Must equal the frequency written to alsoft.conf below: it turns the device clock's nanoseconds
// into sample frames, and those frames into music seconds and beats.
const unsigned RATE = 44100;
// More contents than the show's timeline is cut into: those whose costs
// are looked at.
const unsigned CONTENTS = 64;

// One record per tick of the show, filled in the frame loop; seen, shown and shown_s are set
// afterwards from the matched damage notify.
struct Frame {
  // Compared with the recording only after the music's delay in it is subtracted, in heard_beat.
  std::uint64_t started, swapped; // sample frames the device had mixed
  double start_s, swap_s;         // seconds since the first frame
  // When the X server showed the frame's picture, as the two above.
  bool seen = false;
  std::uint64_t shown = 0;
  double shown_s = 0;
  float beat;
  // The show's frame lead, converted to seconds.
  double lead;
  unsigned content = 0;
  // What the show foresaw of the frame's content when it began it (-1: not
  // known yet).
  double foreseen = -1;
};

// When the X server changes the show's window: a damage notify for each
// picture put up, on a connection of its own read on a thread of its own,
// so that each notify is stamped when it arrives rather than when the
// show's frame loop next looks.
class DamageWatch {
public:
  // The two stamps are taken together, so a notify's place on the steady clock (matched against
  // the frames) and on the music (for its lag) belong to the same moment.
  struct Arrival {
    double at;           // seconds on the steady clock since zero
    std::uint64_t mixed; // sample frames the device had mixed
  };

  // Everything the thread touches is set up before it starts, and the connection is closed again
  // if DAMAGE is missing, so a throw leaves nothing open.
  DamageWatch(const char *display_name, ::Window window, std::function<std::uint64_t()> mixed,
              std::chrono::steady_clock::time_point zero)
      : mixed(std::move(mixed)), zero(zero) {
    display = XOpenDisplay(display_name);
    if (!display)
      throw std::runtime_error(std::string("showlag: cannot open ") + display_name);
    // XDamageQueryVersion is passed the version this client asks for (1.1) and answers with the
    // server's.
    int error_base = 0, major = 1, minor = 1;
    if (!XDamageQueryExtension(display, &event_base, &error_base) || !XDamageQueryVersion(display, &major, &minor)) {
      XCloseDisplay(display);
      throw std::runtime_error("showlag: the X server has no DAMAGE extension");
    }
    // A notify whenever the window's damage turns from none to some; the
    // thread clears it after each, so every picture put up gives one.
    damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    // The server reports the whole window damaged as the damage is made:
    // that is no picture. Watching from here on.
    XSync(display, False);
    // Subtracting all damage clears the window's initial damage, and the sync plus the drain below
    // throw away the notify it raised, so the first arrival recorded is a real picture.
    XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
    }
    // Started last, after the queue is drained: from here on only run() uses this connection until
    // stop() joins it.
    thread = std::thread([this] { run(); });
  }
  // The thread must be joined before the display is closed, because run() reads it; stop() does
  // the join.
  ~DamageWatch() {
    stop();
    // The server drops the damage with the connection.
    XCloseDisplay(display);
  }

  // Safe to call twice: main stops the watcher before taking the arrivals, and the destructor
  // calls it again, finding the thread no longer joinable.
  void stop() {
    stopping = true;
    if (thread.joinable())
      thread.join();
  }
  // In order of arrival.
  std::vector<Arrival> get_arrivals() {
    // Returns a copy taken under the lock, so the caller can read it while the thread keeps
    // appending.
    std::lock_guard<std::mutex> l(lock);
    return arrivals;
  }

private:
  ::Display *display = nullptr;
  // Notify events come as event_base + XDamageNotify; the offset is only known from the query in
  // the constructor.
  int event_base = 0;
  Damage damage = 0;
  // Called on the watcher's thread for each notify, so it runs concurrently with the frame loop's
  // own calls.
  std::function<std::uint64_t()> mixed;
  std::chrono::steady_clock::time_point zero;
  std::thread thread;
  // Written by stop() on the main thread and read by run() on the watcher's, hence atomic.
  std::atomic<bool> stopping{false};
  std::mutex lock;
  std::vector<Arrival> arrivals;

  void run() {
    pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    while (!stopping) {
      // Every queued event is handled before polling, since events Xlib has already read off the
      // socket will not make the descriptor readable again.
      while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type != event_base + XDamageNotify)
          continue;
        // Stamped before the subtract and the lock, so the time is the notify's arrival rather
        // than the end of its handling.
        const Arrival a = {std::chrono::duration<double>(std::chrono::steady_clock::now() - zero).count(), mixed()};
        // With XDamageReportNonEmpty no further notify comes until the damage is emptied again, so
        // this re-arms the watch for the next picture.
        XDamageSubtract(display, damage, None, None);
        XFlush(display);
        std::lock_guard<std::mutex> l(lock);
        arrivals.push_back(a);
      }
      // Wakes for the next event at once, for the end within a little.
      poll(&fd, 1, 20);
    }
  }
};

// Walks the RIFF chunks, starting after the 12-byte RIFF header, to the data chunk, and returns
// its interleaved int16 samples (two per stereo frame). Throws if no data chunk is found.
std::vector<std::int16_t> read_wav(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::uint32_t size;
    // The chunk size is copied raw, so the little-endian field is read correctly only on a
    // little-endian host.
    std::memcpy(&size, &bytes[at + 4], 4);
    if (!std::memcmp(&bytes[at], "data", 4)) {
      // Clamped to the bytes actually present, so a declared size larger than the file does not
      // read past its end.
      size = std::min<std::uint32_t>(size, std::uint32_t(bytes.size() - at - 8));
      std::vector<std::int16_t> pcm(size / 2);
      std::memcpy(pcm.data(), &bytes[at + 8], pcm.size() * 2);
      return pcm;
    }
    // Chunks are padded to even length: a chunk of 17 bytes advances at by 8 + 17 + 1 = 26.
    at += 8 + size + (size & 1);
  }
  throw std::runtime_error("no data in " + path);
}

// Decodes at most frames stereo frames of the music as int16 pairs, the same layout as the
// recording; the result is shorter if the decoder ends first.
std::vector<std::int16_t> decode(const std::string &path, std::size_t frames) {
  std::unique_ptr<Kvt::AL::SoundDecoder> dec(Kvt::AL::SoundDecoder::open_file(path));
  std::vector<std::int16_t> pcm(frames * 2);
  std::size_t got = 0;
  while (got < pcm.size() && !dec->eof()) {
    unsigned n = dec->read(reinterpret_cast<char *>(pcm.data() + got), unsigned((pcm.size() - got) * 2));
    // A read that yields nothing ends the loop even when eof() is not yet reported, so it cannot
    // spin.
    if (!n)
      break;
    // read counts bytes; every two bytes are one int16 sample.
    got += n / 2;
  }
  pcm.resize(got);
  return pcm;
}

// True when len stereo frames at frame ai of a and frame bi of b agree within 2 on every sample;
// false if either run reaches past its end. At 441 frames that is 10 ms of music.
bool same_run(const std::vector<std::int16_t> &a, std::size_t ai, const std::vector<std::int16_t> &b, std::size_t bi,
              std::size_t len) {
  if ((ai + len) * 2 > a.size() || (bi + len) * 2 > b.size())
    return false;
  for (std::size_t i = 0; i < len * 2; ++i)
    if (std::abs(int(a[ai * 2 + i]) - int(b[bi * 2 + i])) > 2)
      return false;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  unsigned width = 1280, height = 720;
  float from = 0, to = 444;
  std::vector<float> watch = {152, 184, 236, 237, 384, 400, 416};
  std::string out = ".";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument as this option's value; a missing value throws out of main.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc)
        throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      std::fputs(HELP, stdout);
      return 0;
    } else if (a == "-s" || a == "--size") {
      if (std::sscanf(next().c_str(), "%ux%u", &width, &height) != 2)
        throw std::runtime_error("a size is WxH");
    } else if (a == "--from") {
      from = std::stof(next());
    } else if (a == "--to") {
      to = std::stof(next());
    } else if (a == "--watch") {
      watch.clear();
      std::string list = next();
      // "152,184" gives p=0, c=3 and 152, then p=4, c=npos and substr(4) yields 184, after which p
      // becomes the size. An empty entry makes stof throw.
      for (std::size_t p = 0; p < list.size();) {
        std::size_t c = list.find(',', p);
        watch.push_back(std::stof(list.substr(p, c - p)));
        p = c == std::string::npos ? list.size() : c + 1;
      }
    } else if (a == "-o" || a == "--output") {
      out = next();
    } else {
      std::fprintf(stderr, "showlag: unknown option %s\n%s", a.c_str(), HELP);
      return 2;
    }
  }

  // Stereo int16 at 44100 Hz is the layout read_wav, same_run and RATE assume; dither and the
  // limiter are turned off so the recorded samples can stay close to the decoded music.
  const std::string wav = out + "/music.wav", conf = out + "/alsoft.conf";
  {
    std::ofstream c(conf);
    c << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\ndither = false\n"
         "output-limiter = false\n[wave]\nfile = "
      << wav << "\n";
  }
  // Set before the Device below is created, which is when openal-soft reads them.
  setenv("ALSOFT_DRIVERS", "wave", 1);
  setenv("ALSOFT_CONF", conf.c_str(), 1);

  std::vector<Frame> frames;
  std::vector<Sequencer::Entry> fades;
  float beat_seconds = 0;
  double latency = 0;
  std::size_t unmatched = 0;
  {
    Kvt::AL::Device device;
    Kvt::AL::Context audio(device);
    ALCdevice *handle = device.get_private().device;
    auto get_integer64 = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(handle, "alcGetInteger64vSOFT"));
    // The device clock in sample frames: 1.5e9 ns gives 1.5e9 × 44100 / 1e9 = 66150. Shared by the
    // frame loop and the damage watcher.
    auto mixed = [&] {
      ALCint64SOFT ns = 0;
      get_integer64(handle, ALC_DEVICE_CLOCK_SOFT, 1, &ns);
      return std::uint64_t(ns) * RATE / 1000000000u;
    };
    ALCint64SOFT latency_ns = 0;
    get_integer64(handle, ALC_DEVICE_LATENCY_SOFT, 1, &latency_ns);
    latency = double(latency_ns) * 1e-9;
    std::printf("the device reports an output latency of %.1f ms\n", latency * 1000);

    Kvt::Graphics::Display display;
    Kvt::Graphics::WindowOptions opts;
    opts.width = width;
    opts.height = height;
    Kvt::Graphics::Window window(display, opts);
    Kvt::Graphics::GLContext context(window, Kvt::Graphics::GLOptions());
    // Without a swap interval the show still runs, only not tied to the display's refresh.
    try {
      context.set_swap_interval(1);
    } catch (const std::runtime_error &) {
    }
    bool exposed = false;
    sigc::connection c = window.signal_expose.connect(
        [&](unsigned, unsigned, unsigned, unsigned, const Kvt::Graphics::Window::Event &) { exposed = true; });
    // Shown, as the program shows it: the server puts up nothing of a
    // window that is not.
    window.show();
    // At most 5000 rounds of 2 ms, the 10 s named below; running on unexposed only prints a
    // warning.
    for (int i = 0; i < 5000 && !exposed; ++i) {
      display.tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    c.disconnect();
    if (!exposed)
      std::fprintf(stderr, "showlag: the window was not exposed within 10 s\n");

    Resources resources;
    std::unique_ptr<TavunkiRuroz2> show(new TavunkiRuroz2(window, context, resources));
    show->enable_music();
    // What the show foresees of each content's frames from its draws while
    // loading.
    for (unsigned k = 0; k < CONTENTS; ++k) {
      Kvt::Time::TimeDelta c;
      if (show->get_costs().get(k, c))
        std::printf("content %u: %.3f s a frame, as drawn while loading\n", k, double(c.raw()) * 1e-6);
    }
    const TavunkiRuroz2::LoadCosts &load = show->get_load_costs();
    std::printf("drawn while loading: main stage %.3f s, terrain %.3f s, the reprise's terrain %.3f s and mirror "
                "balls %.3f s\n",
                double(load.main.raw()) * 1e-6, double(load.terrain.raw()) * 1e-6,
                double(load.reprise_terrain.raw()) * 1e-6, double(load.reprise_balls.raw()) * 1e-6);
    // Keeps colour fades lasting at least FADE_BEATS and lying wholly within [from, to], for the
    // passed-over check at the end.
    for (const Sequencer::Entry &e : show->get_sequencer().get_entries())
      if (dynamic_cast<const ColorFadeAction *>(e.action) && e.end - e.start >= Demo::FADE_BEATS && e.start >= from &&
          e.end <= to)
        fades.push_back(e);
    // Durations' raw values are read as microseconds here and below, hence the 1e-6.
    beat_seconds = float(show->get_sequencer().get_beat_duration().raw()) * 1e-6f;
    // Beats to microseconds: from 152 at 0.5 s a beat seeks to 76,000,000.
    if (from > 0)
      show->seek(Kvt::Time::TimeDelta(std::int64_t(double(from) * beat_seconds * 1e6)));
    // Refreshed before each tick, so a frame's foreseen cost is what was known when it began, not
    // after drawing it.
    std::vector<double> foreseen(CONTENTS);
    // One zero for since() and the watcher, so frame times and notify arrivals lie on the same
    // clock.
    const auto t0 = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    // Created only after loading and the seek, so drawing done while loading yields no arrivals.
    DamageWatch watcher(DisplayString(window.get_private().display), window.get_private().handle, mixed, t0);
    // The frame that reaches to is still recorded, since the check comes before the next tick.
    while (show->get_sequencer().get_beat() < to) {
      display.tick();
      for (unsigned k = 0; k < foreseen.size(); ++k) {
        Kvt::Time::TimeDelta c;
        foreseen[k] = show->get_costs().get(k, c) ? double(c.raw()) * 1e-6 : -1;
      }
      Frame f;
      // Stamped on both clocks right before and after the tick; the gap is the time drawn.
      f.started = mixed();
      f.start_s = since();
      show->tick();
      f.swapped = mixed();
      f.swap_s = since();
      f.beat = show->get_sequencer().get_beat();
      f.lead = double(show->get_frame_lead().raw()) * 1e-6;
      f.content = show->get_content(f.beat);
      if (f.content < foreseen.size())
        f.foreseen = foreseen[f.content];
      frames.push_back(f);
    }
    // The music on a little past the last frame, and its picture shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Stopped first so the list taken next is complete.
    watcher.stop();
    const std::vector<DamageWatch::Arrival> arrivals = watcher.get_arrivals();
    std::vector<Showlag::Tick> ticks;
    for (const Frame &f : frames)
      ticks.push_back({f.start_s, f.swap_s});
    std::vector<double> at;
    for (const DamageWatch::Arrival &a : arrivals)
      at.push_back(a.at);
    // Frames and arrivals are both in seconds since t0.
    const Showlag::PictureMatch match = Showlag::match_pictures(ticks, at);
    for (std::size_t i = 0; i < frames.size(); ++i)
      if (match.picture[i] != Showlag::PictureMatch::NONE) {
        frames[i].seen = true;
        frames[i].shown = arrivals[match.picture[i]].mixed;
        frames[i].shown_s = arrivals[match.picture[i]].at;
      }
    unmatched = match.unmatched;
    // The show goes before the device and window it uses, which end with the scope.
    show.reset();
  }

  // Where the recording holds the music: its first sound found in the music
  // within two seconds of where the show started it.
  const std::vector<std::int16_t> rec = read_wav(wav);
  // The music frame where the show started: from 152 at 0.5 s a beat is 152 × 0.5 × 44100 =
  // 3,351,600.
  const std::size_t start_frame = std::size_t(double(from) * beat_seconds * RATE);
  // Eight beats past to, so comparisons near the last frame still find music to compare against.
  const std::vector<std::int16_t> music =
      decode("data/" + std::string(TavunkiRuroz2::MUSIC), std::size_t(double(to + 8) * beat_seconds * RATE));
  // r0 is the first recorded frame where either channel exceeds 200 in magnitude: the music's
  // first sound.
  std::size_t r0 = 0;
  while (r0 * 2 < rec.size() && std::abs(int(rec[r0 * 2])) <= 200 && std::abs(int(rec[r0 * 2 + 1])) <= 200)
    ++r0;
  long delay = 0;
  bool found = false;
  // Clamped at zero so the window's start cannot underflow near the beginning.
  const std::size_t lo = start_frame > 2 * RATE ? start_frame - 2 * RATE : 0;
  // Tries each music frame within 2 s (88200 frames) of start_frame; the first 10 ms match fixes
  // delay as recording frame minus music frame.
  for (std::size_t m = lo; m < start_frame + 2 * RATE && !found; ++m)
    if (same_run(music, m, rec, r0, 441)) {
      delay = long(r0) - long(m);
      found = true;
    }
  if (!found) {
    std::fprintf(stderr, "showlag: the music is not in the recording\n");
    return 1;
  }
  // Sample exact to the end: the music then is where it was at the start.
  const std::size_t last = std::min(frames.back().swapped, rec.size() / 2 - 1000);
  // The same delay applied at the last frame's return: if it fails, the music drifted in the
  // recording and lags near the end are not exact.
  const bool whole = same_run(music, std::size_t(long(last) - delay), rec, last, 441);
  std::printf("music found at recording frame %zu (delay %ld frames); %s at the last frame\n", r0, delay,
              whole ? "the same delay" : "ANOTHER DELAY");

  // Mixed frames less the delay give the music frame being written; divided by RATE and
  // beat_seconds that is a beat. 441000 mixed with a delay of 4410 is 9 s, beat 18 at 0.5 s a
  // beat.
  auto heard_beat = [&](std::uint64_t mixed_frames) {
    return float(double(long(mixed_frames) - delay) / RATE / beat_seconds);
  };
  // Positive when the music is ahead of the picture, in seconds: music at beat 18.2 against a
  // frame of beat 18 at 0.5 s a beat is +0.1 s.
  auto lag_of = [&](std::uint64_t mixed_frames, float beat) {
    return double(heard_beat(mixed_frames) - beat) * beat_seconds;
  };
  std::FILE *log = std::fopen((out + "/frames.txt").c_str(), "w");
  for (const Frame &f : frames) {
    std::fprintf(log, "%9.4f %9.4f ", f.start_s, f.swap_s);
    if (f.seen)
      std::fprintf(log, "%9.4f", f.shown_s);
    else
      std::fprintf(log, " NOT SEEN");
    std::fprintf(log, " %9.4f  beat %8.3f  ", f.swap_s - f.start_s, double(f.beat));
    if (f.seen)
      std::fprintf(log, "music %8.3f  lag %+7.3f s", double(heard_beat(f.shown)), lag_of(f.shown, f.beat));
    else
      std::fprintf(log, "music     none  lag    none  ");
    std::fprintf(log, "  returned: music %8.3f  lag %+7.3f s  lead %.3f  content %u  foreseen %.3f\n",
                 double(heard_beat(f.swapped)), lag_of(f.swapped, f.beat), f.lead, f.content, f.foreseen);
  }
  std::fclose(log);

  // first is the first frame at or past w; a watch beat with no such frame, or reached on frame 0
  // (nothing before it to compare), prints nothing.
  for (float w : watch) {
    std::size_t first = 0;
    while (first < frames.size() && frames[first].beat < w)
      ++first;
    if (first == frames.size() || first == 0)
      continue;
    std::printf("\nat beat %g:\n", double(w));
    double longest = 0;
    unsigned repeats = 0;
    // Up to six frames before, but never frame 0, because each printed frame is compared with the
    // one before it.
    const std::size_t from_frame = first > 6 ? first - 6 : 1;
    // The last picture shown before the frames printed.
    double last_shown = -1;
    // Counts down from from_frame - 1 to 0, stopping at the first seen frame, so the gap to the
    // first picture printed counts too.
    for (std::size_t i = from_frame; i-- > 0 && last_shown < 0;)
      if (frames[i].seen)
        last_shown = frames[i].shown_s;
    // Prints frames until four beats past w.
    for (std::size_t i = from_frame; i < frames.size() && frames[i].beat < w + 4; ++i) {
      const Frame &f = frames[i];
      // A frame at the same beat as the one before it showed nothing new.
      const bool repeat = f.beat == frames[i - 1].beat;
      repeats += repeat;
      if (!f.seen) {
        std::printf("  %s beat %8.3f NOT SEEN (no damage notify for it), drawn in %.3f s, aimed %.3f s ahead%s\n",
                    i == first ? ">" : " ", double(f.beat), f.swap_s - f.start_s, f.lead, repeat ? "  REPEATED" : "");
        continue;
      }
      // The longest gap between successive seen pictures, across NOT SEEN frames.
      if (last_shown >= 0)
        longest = std::max(longest, f.shown_s - last_shown);
      last_shown = f.shown_s;
      std::printf("  %s beat %8.3f seen at music %8.3f: lag %+6.3f s, drawn in %.3f s, aimed %.3f s ahead, shown "
                  "%+.1f ms from the return%s\n",
                  i == first ? ">" : " ", double(f.beat), double(heard_beat(f.shown)), lag_of(f.shown, f.beat),
                  f.swap_s - f.start_s, f.lead, (f.shown_s - f.swap_s) * 1000, repeat ? "  REPEATED" : "");
    }
    // The first seen frame at or past w; its lag is the one reported for this watch beat.
    std::size_t sight = first;
    while (sight < frames.size() && !frames[sight].seen)
      ++sight;
    if (sight == frames.size()) {
      std::printf("  first sight: NONE, no picture at or past it was seen\n");
      continue;
    }
    const double lag = lag_of(frames[sight].shown, frames[sight].beat);
    // lag - latency sets the picture against the music as a device with the reported latency would
    // play it.
    std::printf("  first sight%s: lag %+.3f s (%+.3f s against the music heard the device's latency later); the "
                "longest without a new picture %.3f s; %u repeated\n",
                sight == first ? "" : " (the first frame at or past it NOT SEEN)", lag, lag - latency, longest,
                repeats);
  }
  unsigned passed = 0;
  for (const Sequencer::Entry &e : fades) {
    // A fade is passed over when no seen frame falls in [seen_from, end): with FADE_SEEN a quarter
    // and a fade over 100 to 104, that is beats 101 to 104.
    const float seen_from = e.start + Demo::FADE_SEEN * (e.end - e.start);
    if (std::none_of(frames.begin(), frames.end(),
                     [&](const Frame &f) { return f.seen && f.beat >= seen_from && f.beat < e.end; })) {
      std::printf("\nthe fade over %g to %g PASSED OVER\n", double(e.start), double(e.end));
      ++passed;
    }
  }
  std::printf("\n%zu colour fades of a beat or more, %u passed over\n", fades.size(), passed);
  // Over the run: how far the pictures were from the music when seen, and
  // how long after its frame returned the server showed each.
  std::vector<double> lags, after;
  // before counts pictures stamped before their frame's swap returned, which show as negative
  // values in after.
  std::size_t unseen = 0, before = 0;
  for (const Frame &f : frames) {
    if (!f.seen) {
      ++unseen;
      continue;
    }
    lags.push_back(lag_of(f.shown, f.beat));
    after.push_back((f.shown_s - f.swap_s) * 1000);
    before += f.shown_s < f.swap_s;
  }
  // Sorted so percentiles are read by index: of 200 lags the median is index 100, 5% index 10, 95%
  // index 190.
  std::sort(lags.begin(), lags.end());
  std::sort(after.begin(), after.end());
  // after gets a value whenever lags does, so this one check guards both.
  if (!lags.empty()) {
    std::printf("\n%zu frames seen; lag median %+.3f s, 5%% %+.3f s, 95%% %+.3f s (less the latency: %+.3f s median)\n",
                lags.size(), lags[lags.size() / 2], lags[lags.size() / 20], lags[lags.size() * 19 / 20],
                lags[lags.size() / 2] - latency);
    std::printf("pictures shown after their frame returned: median %+.1f ms, 5%% %+.1f ms, 95%% %+.1f ms, at most "
                "%+.1f ms (%zu shown before it returned)\n",
                after[after.size() / 2], after[after.size() / 20], after[after.size() * 19 / 20], after.back(),
                before);
  }
  // Notifies that arrived after the first frame began but were matched to no frame, as counted by
  // match_pictures.
  std::printf("%zu frames NOT SEEN (no damage notify for their picture); %zu damage notifies for no frame\n", unseen,
              unmatched);
  return 0;
}
