// The whole show, four times at once, each on an X server of its own: the
// program from the data tree with music and from the pack without, at 8
// frames per second without vertical sync, and showcapture from the tree
// and from the pack. The programs must end by themselves within their time,
// without a sanitizer report; the captures must agree with each other, with
// the reference frames and with the music.

#include "tests/demo/process_helpers.h"
#include "tests/demo/showprocess_helpers.h"

#include "al/format.h"
#include "al/sounddecoder.h"
#include "demo/sequencer.h"
#include "graphics/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

using ProcessTest::Program;
using ProcessTest::Screen;

// The limit of every run; under the sanitizers on two cores the program
// runs take about ... and the captures about ... .
const double LIMIT = 840;

const std::vector<float> checkpoints = {0,   30,  60,  110, 151.9f, 170, 183.9f, 200, 235.9f,
                                        270, 290, 304, 330, 375,    390, 408,    424, 444};

std::string frame_name(float beat) {
  char name[32];
  std::snprintf(name, sizeof name, "beat_%05.1f.png", static_cast<double>(beat));
  return name;
}

// How many frames a show of 444 beats at 128 beats per minute takes at that
// frame rate, counted as the sequencer steps: a first tick of nothing, then
// one frame interval per tick, summed in floats, until it has finished.
unsigned predicted_ticks(float fps) {
  Sequencer sequencer(120);
  sequencer.set_tempo(128);
  Sequencer::Action whole_show;
  sequencer.add_action(whole_show, 0, 444);
  bool finished = false;
  sequencer.signal_finished.connect([&finished] { finished = true; });
  Kvt::Time::TimeDelta interval = Kvt::Time::sec / fps;
  sequencer.tick(Kvt::Time::zero);
  unsigned ticks = 1;
  while (!finished && ticks < 1000000) {
    sequencer.tick(interval);
    ++ticks;
  }
  return ticks;
}

// RGB rows from the top.
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool ok() const { return width > 0; }
};

Picture load_png(const std::string &path) {
  Picture p;
  Kvt::Graphics::Image image;
  try {
    image.load_file(path);
  } catch (const std::exception &) {
    return p;
  }
  unsigned channels = Kvt::Graphics::get_pixel_size(image.get_format());
  if (channels < 3)
    return p;
  p.width = image.get_width();
  p.height = image.get_height();
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  for (unsigned y = 0; y < p.height; ++y) {
    const unsigned char *row =
        reinterpret_cast<const unsigned char *>(image.get_data().row(p.height - 1 - y));
    for (unsigned x = 0; x < p.width; ++x)
      for (unsigned c = 0; c < 3; ++c)
        p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3 + c] = row[x * channels + c];
  }
  return p;
}

// Per channel: the share of values within 4 levels, and the mean difference.
struct Difference {
  double close_share = 0;
  double mean = 255;
};

Difference compare(const Picture &a, const Picture &b) {
  Difference d;
  if (a.width != b.width || a.height != b.height || a.rgb.empty())
    return d;
  std::size_t close = 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    int diff = std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    close += diff <= 4;
    sum += diff;
  }
  d.close_share = double(close) / a.rgb.size();
  d.mean = sum / a.rgb.size();
  return d;
}

// The largest distance of any channel from the level.
int distance_from(const Picture &p, int level) {
  int most = 0;
  for (unsigned char v : p.rgb)
    most = std::max(most, std::abs(int(v) - level));
  return most;
}

int value_range(const Picture &p) {
  if (p.rgb.empty())
    return 0;
  auto mm = std::minmax_element(p.rgb.begin(), p.rgb.end());
  return int(*mm.second) - int(*mm.first);
}

// 16-bit stereo PCM of a WAV file, with its rate; empty when not one.
std::vector<std::int16_t> read_wav(const std::string &path, unsigned &rate, unsigned &channels) {
  std::string data = ShowTest::read_file(path);
  std::vector<std::int16_t> pcm;
  auto le = [&data](std::size_t at, unsigned bytes) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
      v |= std::uint32_t(std::uint8_t(data[at + i])) << (8 * i);
    return v;
  };
  if (data.size() < 44 || data.compare(0, 4, "RIFF") || data.compare(8, 4, "WAVE"))
    return pcm;
  unsigned bits = 0;
  for (std::size_t at = 12; at + 8 <= data.size();) {
    std::size_t size = le(at + 4, 4);
    if (!data.compare(at, 4, "fmt ")) {
      channels = le(at + 10, 2);
      rate = le(at + 12, 4);
      bits = le(at + 22, 2);
    } else if (!data.compare(at, 4, "data")) {
      // A writer ended before it could mend the sizes leaves them open.
      std::size_t n = std::min(size, data.size() - at - 8);
      if (bits != 16)
        return pcm;
      pcm.resize(n / 2);
      for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(le(at + 8 + 2 * i, 2));
      break;
    }
    at += 8 + size + (size & 1);
  }
  return pcm;
}

// The first seconds of decoded music, 16-bit interleaved.
std::vector<std::int16_t> decode_start(const std::string &path, double seconds, unsigned &rate, unsigned &channels) {
  std::unique_ptr<Kvt::AL::SoundDecoder> dec(Kvt::AL::SoundDecoder::open_file(path));
  rate = dec->get_frequency();
  channels = Kvt::AL::get_unit_size(dec->get_format()) / 2;
  std::size_t want = static_cast<std::size_t>(seconds * rate) * channels;
  std::vector<std::int16_t> pcm(want);
  std::size_t got = 0;
  while (got < want && !dec->eof()) {
    unsigned n = dec->read(reinterpret_cast<char *>(pcm.data() + got), static_cast<unsigned>((want - got) * 2));
    if (n == 0)
      break;
    got += n / 2;
  }
  pcm.resize(got);
  return pcm;
}

// Mono frames of interleaved stereo.
std::vector<double> mono(const std::vector<std::int16_t> &pcm, unsigned channels) {
  std::vector<double> m(pcm.size() / channels);
  for (std::size_t i = 0; i < m.size(); ++i) {
    double s = 0;
    for (unsigned c = 0; c < channels; ++c)
      s += pcm[i * channels + c];
    m[i] = s / channels;
  }
  return m;
}

std::size_t first_sound(const std::vector<double> &m) {
  for (std::size_t i = 0; i < m.size(); ++i)
    if (std::abs(m[i]) > 200)
      return i;
  return m.size();
}

// The best normalised correlation of the music's first two sounding seconds
// with the recording, over lags of up to half a second around where the
// recording starts to sound.
double music_correlation(const std::vector<double> &music, const std::vector<double> &rec, unsigned rate) {
  std::size_t m0 = first_sound(music), r0 = first_sound(rec);
  std::size_t len = 2 * rate;
  if (m0 + len > music.size())
    return 0;
  double mm = 0;
  for (std::size_t i = 0; i < len; ++i)
    mm += music[m0 + i] * music[m0 + i];
  double best = 0;
  long span = rate / 2;
  for (long lag = -span; lag <= span; lag += 1) {
    long start = long(r0) + lag;
    if (start < 0 || std::size_t(start) + len > rec.size())
      continue;
    double mr = 0, rr = 0;
    for (std::size_t i = 0; i < len; ++i) {
      double r = rec[std::size_t(start) + i];
      mr += music[m0 + i] * r;
      rr += r * r;
    }
    if (rr > 0 && mm > 0)
      best = std::max(best, mr / std::sqrt(mm * rr));
  }
  return best;
}

// One run of a program: its screen, the process and what came of it.
struct Run {
  std::string name;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<Program> process;
  int status = -1;
  double seconds = 0;
  std::string output, errors;
};

class ShowRun : public ::testing::Test {
protected:
  static std::map<std::string, std::unique_ptr<Run>> runs;
  static std::map<std::string, unsigned long long> tree_before, pack_before;
  static std::string scratch;

  static void SetUpTestSuite() {
    tree_before = ShowTest::hash_tree(ShowTest::tree_dir);
    pack_before = ShowTest::hash_tree(ShowTest::pack_dir);
    char dir[] = "/tmp/showrun-XXXXXX";
    scratch = mkdtemp(dir) ? dir : "/tmp";
    const std::vector<std::string> play = {"-w", "320x180", "--fps", "8", "--no-vsync"};
    std::vector<std::string> no_music = play;
    no_music.push_back("--no-music");
    start("program-tree", ShowTest::program, play, ShowTest::tree_dir);
    start("program-pack", ShowTest::program, no_music, ShowTest::pack_dir);
    for (const char *place : {"tree", "pack"})
      start(std::string("capture-") + place, ShowTest::capture,
            {"-o", scratch + "/" + place, "--wav", scratch + "/" + place + ".wav"},
            place == std::string("tree") ? ShowTest::tree_dir : ShowTest::pack_dir);
    // The runs go on side by side; each is waited for up to the limit from
    // its own start.
    for (auto &r : runs) {
      Run &run = *r.second;
      if (!run.process)
        continue;
      run.status = run.process->wait(std::max(1.0, LIMIT - run.process->elapsed()));
      run.seconds = run.process->elapsed();
      run.output = run.process->output();
      run.errors = run.process->errors();
      run.process.reset();
      run.screen.reset();
    }
  }

  static void TearDownTestSuite() {
    runs.clear();
    std::string cmd = "rm -rf '" + scratch + "'";
    if (scratch.size() > 5)
      static_cast<void>(std::system(cmd.c_str()));
  }

  static void start(const std::string &name, const std::string &path, const std::vector<std::string> &args,
                    const std::string &dir) {
    std::unique_ptr<Run> run(new Run);
    run->name = name;
    run->screen.reset(new Screen(1280, 1024));
    if (run->screen->running())
      run->process.reset(new Program(*run->screen, path, args, {}, dir));
    runs[name] = std::move(run);
  }

  static void expect_clean_end(const std::string &name) {
    Run &run = *runs[name];
    EXPECT_NE(run.status, -1) << name << " went past " << LIMIT << " s";
    EXPECT_EQ(run.status, 0) << name << ":\n" << run.errors.substr(0, 4000);
    EXPECT_EQ(ProcessTest::sanitizer_report(run.errors), "") << name;
    RecordProperty(name + "_seconds", std::to_string(run.seconds));
  }

  static std::string capture_dir(const char *place) { return scratch + "/" + place; }
};

std::map<std::string, std::unique_ptr<Run>> ShowRun::runs;
std::map<std::string, unsigned long long> ShowRun::tree_before, ShowRun::pack_before;
std::string ShowRun::scratch;

TEST_F(ShowRun, ProgramPlaysToTheEnd) {
  expect_clean_end("program-tree");
  expect_clean_end("program-pack");
}

TEST_F(ShowRun, CaptureTicksAsTheSequencerSteps) {
  unsigned expected = predicted_ticks(32);
  // 444 beats of 15 frames, give or take what the float sum loses.
  EXPECT_NEAR(expected, 444 * 15 + 1, 3);
  for (const char *name : {"capture-tree", "capture-pack"}) {
    expect_clean_end(name);
    EXPECT_NE(runs[name]->output.find("ticks " + std::to_string(expected) + "\n"), std::string::npos)
        << name << ":\n" << runs[name]->output;
  }
}

TEST_F(ShowRun, CapturesAgreeAndMatchTheReferences) {
  // The references are made by scripts/show --references once the show is
  // complete; until then there are none to compare with.
  std::string ref_dir = std::string(KVT_TEST_SOURCE_DIR) + "/reference";
  bool have_references = false;
  for (const std::string &n : ShowTest::list_dir(ref_dir))
    have_references = have_references || n.find(".png") != std::string::npos;
  for (float beat : checkpoints) {
    std::string name = frame_name(beat);
    Picture tree = load_png(capture_dir("tree") + "/" + name);
    Picture pack = load_png(capture_dir("pack") + "/" + name);
    ASSERT_TRUE(tree.ok()) << name << " from the tree";
    ASSERT_TRUE(pack.ok()) << name << " from the pack";
    EXPECT_EQ(tree.width, 320u);
    EXPECT_EQ(tree.height, 180u);
    EXPECT_TRUE(tree.rgb == pack.rgb) << name << ": the tree and the pack differ";
    if (have_references) {
      Picture ref = load_png(ref_dir + "/" + name);
      ASSERT_TRUE(ref.ok()) << "no reference " << name;
      Difference d = compare(tree, ref);
      EXPECT_GE(d.close_share, 0.995) << name;
      EXPECT_LE(d.mean, 1.0) << name;
    }
  }
}

TEST_F(ShowRun, FlashesAndSections) {
  for (float beat : checkpoints) {
    Picture p = load_png(capture_dir("tree") + "/" + frame_name(beat));
    ASSERT_TRUE(p.ok()) << frame_name(beat);
    if (beat == 0 || beat == 304 || beat == 444)
      EXPECT_LE(distance_from(p, 0), 16) << beat << " is not black";
    else if (beat == 151.9f || beat == 183.9f || beat == 235.9f)
      EXPECT_LE(distance_from(p, 255), 16) << beat << " is not white";
    else
      EXPECT_GT(value_range(p), 16) << beat << " is uniform";
  }
}

TEST_F(ShowRun, RecordedMusicIsTheShowsMusic) {
  unsigned mrate = 0, mchannels = 0;
  std::vector<double> music = mono(decode_start(ShowTest::tree_dir + "/data/invi23.mp3", 8, mrate, mchannels), mchannels);
  ASSERT_GT(music.size(), 0u);
  for (const char *place : {"tree", "pack"}) {
    unsigned rate = 0, channels = 0;
    std::vector<std::int16_t> pcm = read_wav(scratch + "/" + place + ".wav", rate, channels);
    ASSERT_EQ(channels, 2u) << place;
    ASSERT_EQ(rate, mrate) << place;
    double energy = 0;
    for (std::int16_t s : pcm)
      energy += double(s) * s;
    double rms = pcm.empty() ? 0 : std::sqrt(energy / pcm.size());
    EXPECT_GT(rms, 300) << place << ": silent";
    EXPECT_GT(music_correlation(music, mono(pcm, channels), rate), 0.9) << place;
  }
}

TEST_F(ShowRun, NothingChangedAndNothingLeft) {
  EXPECT_EQ(ShowTest::hash_tree(ShowTest::tree_dir), tree_before);
  EXPECT_EQ(ShowTest::hash_tree(ShowTest::pack_dir), pack_before);
  EXPECT_EQ(ShowTest::running(ShowTest::program), 0u);
  EXPECT_EQ(ShowTest::running(ShowTest::capture), 0u);
}

} // namespace
