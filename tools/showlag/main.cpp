// showlag: plays the show in a window as the program does, its music through
// openal-soft's wave writer, and tells for every new picture which beat of
// the music was heard when its swap returned.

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

#include <AL/alc.h>
#include <AL/alext.h>
#include <sigc++/connection.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const char HELP[] =
    "Usage: showlag [OPTION]...\n"
    "Plays the show from the data in the current directory in a window on\n"
    "$DISPLAY, as the program plays it with its music, the music mixed in real\n"
    "time into a WAV file by openal-soft's wave writer. Afterwards the music is\n"
    "found in the recording, and every frame's beat is set against the beat of\n"
    "the music written when its swap returned (the lag: music minus picture).\n"
    "For each watched beat it prints the frames around it, the lag of the first\n"
    "picture at or past it, the longest time without a new picture and the\n"
    "pictures shown twice. The wave writer writes the music as it is mixed;\n"
    "the lag less the output latency that the device reports is the lag\n"
    "against the music as a sound device of that latency would play it.\n"
    "Every frame goes to frames.txt: start and swap (seconds), time drawn,\n"
    "beat, music at the swap, lag, lead, content, and the cost the show\n"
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

const unsigned RATE = 44100;
// More contents than the show's timeline is cut into: those whose costs
// are looked at.
const unsigned CONTENTS = 64;

struct Frame {
  std::uint64_t started, swapped; // sample frames the device had mixed
  double start_s, swap_s;         // seconds since the first frame
  float beat;
  double lead;
  unsigned content = 0;
  // What the show foresaw of the frame's content when it began it (-1: not
  // known yet).
  double foreseen = -1;
};

std::vector<std::int16_t> read_wav(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::uint32_t size;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (!std::memcmp(&bytes[at], "data", 4)) {
      size = std::min<std::uint32_t>(size, std::uint32_t(bytes.size() - at - 8));
      std::vector<std::int16_t> pcm(size / 2);
      std::memcpy(pcm.data(), &bytes[at + 8], pcm.size() * 2);
      return pcm;
    }
    at += 8 + size + (size & 1);
  }
  throw std::runtime_error("no data in " + path);
}

std::vector<std::int16_t> decode(const std::string &path, std::size_t frames) {
  std::unique_ptr<Kvt::AL::SoundDecoder> dec(Kvt::AL::SoundDecoder::open_file(path));
  std::vector<std::int16_t> pcm(frames * 2);
  std::size_t got = 0;
  while (got < pcm.size() && !dec->eof()) {
    unsigned n = dec->read(reinterpret_cast<char *>(pcm.data() + got), unsigned((pcm.size() - got) * 2));
    if (!n)
      break;
    got += n / 2;
  }
  pcm.resize(got);
  return pcm;
}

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

  const std::string wav = out + "/music.wav", conf = out + "/alsoft.conf";
  {
    std::ofstream c(conf);
    c << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\ndither = false\n"
         "output-limiter = false\n[wave]\nfile = "
      << wav << "\n";
  }
  setenv("ALSOFT_DRIVERS", "wave", 1);
  setenv("ALSOFT_CONF", conf.c_str(), 1);

  std::vector<Frame> frames;
  std::vector<Sequencer::Entry> fades;
  float beat_seconds = 0;
  double latency = 0;
  {
    Kvt::AL::Device device;
    Kvt::AL::Context audio(device);
    ALCdevice *handle = device.get_private().device;
    auto get_integer64 = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(handle, "alcGetInteger64vSOFT"));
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
    try {
      context.set_swap_interval(1);
    } catch (const std::runtime_error &) {
    }
    bool exposed = false;
    sigc::connection c = window.signal_expose.connect(
        [&](unsigned, unsigned, unsigned, unsigned, const Kvt::Graphics::Window::Event &) { exposed = true; });
    for (int i = 0; i < 5000 && !exposed; ++i) {
      display.tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    c.disconnect();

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
    for (const Sequencer::Entry &e : show->get_sequencer().get_entries())
      if (dynamic_cast<const ColorFadeAction *>(e.action) && e.end - e.start >= Demo::FADE_BEATS && e.start >= from &&
          e.end <= to)
        fades.push_back(e);
    beat_seconds = float(show->get_sequencer().get_beat_duration().raw()) * 1e-6f;
    if (from > 0)
      show->seek(Kvt::Time::TimeDelta(std::int64_t(double(from) * beat_seconds * 1e6)));
    std::vector<double> foreseen(CONTENTS);
    const auto t0 = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    while (show->get_sequencer().get_beat() < to) {
      display.tick();
      for (unsigned k = 0; k < foreseen.size(); ++k) {
        Kvt::Time::TimeDelta c;
        foreseen[k] = show->get_costs().get(k, c) ? double(c.raw()) * 1e-6 : -1;
      }
      Frame f;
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
    // The music on a little past the last frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    show.reset();
  }

  // Where the recording holds the music: its first sound found in the music
  // within two seconds of where the show started it.
  const std::vector<std::int16_t> rec = read_wav(wav);
  const std::size_t start_frame = std::size_t(double(from) * beat_seconds * RATE);
  const std::vector<std::int16_t> music =
      decode("data/" + std::string(TavunkiRuroz2::MUSIC), std::size_t(double(to + 8) * beat_seconds * RATE));
  std::size_t r0 = 0;
  while (r0 * 2 < rec.size() && std::abs(int(rec[r0 * 2])) <= 200 && std::abs(int(rec[r0 * 2 + 1])) <= 200)
    ++r0;
  long delay = 0;
  bool found = false;
  const std::size_t lo = start_frame > 2 * RATE ? start_frame - 2 * RATE : 0;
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
  const bool whole = same_run(music, std::size_t(long(last) - delay), rec, last, 441);
  std::printf("music found at recording frame %zu (delay %ld frames); %s at the last frame\n", r0, delay,
              whole ? "the same delay" : "ANOTHER DELAY");

  auto heard_beat = [&](std::uint64_t mixed_frames) {
    return float(double(long(mixed_frames) - delay) / RATE / beat_seconds);
  };
  std::FILE *log = std::fopen((out + "/frames.txt").c_str(), "w");
  for (const Frame &f : frames)
    std::fprintf(log,
                 "%9.4f %9.4f %9.4f  beat %8.3f  music %8.3f  lag %+7.3f s  lead %.3f  content %u  foreseen %.3f\n",
                 f.start_s, f.swap_s, f.swap_s - f.start_s, double(f.beat), double(heard_beat(f.swapped)),
                 double(heard_beat(f.swapped) - f.beat) * beat_seconds, f.lead, f.content, f.foreseen);
  std::fclose(log);

  for (float w : watch) {
    std::size_t first = 0;
    while (first < frames.size() && frames[first].beat < w)
      ++first;
    if (first == frames.size() || first == 0)
      continue;
    std::printf("\nat beat %g:\n", double(w));
    double longest = 0;
    unsigned repeats = 0;
    for (std::size_t i = first > 6 ? first - 6 : 1; i < frames.size() && frames[i].beat < w + 4; ++i) {
      const Frame &f = frames[i];
      const float heard = heard_beat(f.swapped);
      const bool repeat = f.beat == frames[i - 1].beat;
      repeats += repeat;
      longest = std::max(longest, f.swap_s - frames[i - 1].swap_s);
      std::printf("  %s beat %8.3f seen at music %8.3f: lag %+6.3f s, drawn in %.3f s, aimed %.3f s ahead%s\n",
                  i == first ? ">" : " ", double(f.beat), double(heard), double(heard - f.beat) * beat_seconds,
                  f.swap_s - f.start_s, f.lead, repeat ? "  REPEATED" : "");
    }
    const float lag = (heard_beat(frames[first].swapped) - frames[first].beat) * beat_seconds;
    std::printf("  first sight: lag %+.3f s (%+.3f s against the music heard the device's latency later); the "
                "longest without a new picture %.3f s; %u repeated\n",
                double(lag), double(lag) - latency, longest, repeats);
  }
  unsigned passed = 0;
  for (const Sequencer::Entry &e : fades) {
    const float seen_from = e.start + Demo::FADE_SEEN * (e.end - e.start);
    if (std::none_of(frames.begin(), frames.end(),
                     [&](const Frame &f) { return f.beat >= seen_from && f.beat < e.end; })) {
      std::printf("\nthe fade over %g to %g PASSED OVER\n", double(e.start), double(e.end));
      ++passed;
    }
  }
  std::printf("\n%zu colour fades of a beat or more, %u passed over\n", fades.size(), passed);
  // Over the run: how far the pictures were from the music when seen.
  std::vector<double> lags;
  for (const Frame &f : frames)
    lags.push_back(double(heard_beat(f.swapped) - f.beat) * beat_seconds);
  std::sort(lags.begin(), lags.end());
  if (!lags.empty())
    std::printf("\n%zu frames; lag median %+.3f s, 5%% %+.3f s, 95%% %+.3f s (less the latency: %+.3f s median)\n",
                lags.size(), lags[lags.size() / 2], lags[lags.size() / 20], lags[lags.size() * 19 / 20],
                lags[lags.size() / 2] - latency);
  return 0;
}
