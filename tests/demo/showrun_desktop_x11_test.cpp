// The whole show, four times at once, each on an X server of its own: the
// program from the data tree with music and from the pack without, at 8
// frames per second without vertical sync, and showcapture from the tree
// and from the pack. The programs must end by themselves within their time,
// without a sanitizer report; the captures must agree with each other, with
// the reference frames and with the music.

#include "tests/demo/process_helpers.h"
#include "tests/demo/showprocess_helpers.h"

#include "tests/demo/capture_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

using ProcessTest::Program;
using ProcessTest::Screen;
using namespace CaptureCheck;

// The limit of every run. Most of a frame's time goes to Mesa's software
// rasteriser (the magazine's 44 sheets alone are some 150,000 triangles a
// frame), which draws on the calling thread here: under the sanitizers, with
// all four runs on two cores, the program runs took about 6 minutes and
// the captures about 13.
const double LIMIT = 1800;

const std::vector<float> checkpoints = {0,   30,  60,  110, 151.9f, 170, 183.9f, 200, 235.9f,
                                        270, 290, 304, 330, 375,    390, 408,    424, 444};

// The beat the captures stop at, from KVT_SHOW_UNTIL: the shorter run that
// the test command makes (the label "complete" runs the whole show). 0 plays
// them to the end.
float until_beat() {
  const char *v = std::getenv("KVT_SHOW_UNTIL");
  return v ? std::strtof(v, nullptr) : 0;
}

// The checkpoints the captures reach.
std::vector<float> reached_checkpoints() {
  std::vector<float> reached;
  for (float beat : checkpoints)
    if (!(until_beat() > 0) || beat <= until_beat())
      reached.push_back(beat);
  return reached;
}

// How many frames a capture draws until its first frame at or past the beat,
// counted as the sequencer steps: a first tick of nothing, then one frame
// interval per tick.
unsigned ticks_until(float fps, float bpm, float beat) {
  Sequencer sequencer(120);
  sequencer.set_tempo(bpm);
  Sequencer::Action whole_show;
  sequencer.add_action(whole_show, 0, 444);
  Kvt::Time::TimeDelta interval = Kvt::Time::sec / fps;
  sequencer.tick(Kvt::Time::zero);
  unsigned ticks = 1;
  while (sequencer.get_beat() < beat && ticks < 1000000) {
    sequencer.tick(interval);
    ++ticks;
  }
  return ticks;
}

std::string frame_name(float beat) {
  char name[32];
  std::snprintf(name, sizeof name, "beat_%05.1f.png", static_cast<double>(beat));
  return name;
}

// One run of a program: its screen, the process and what came of it.
struct ShowProcess {
  std::string name;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<Program> process;
  int status = -1;
  double seconds = 0;
  std::string output, errors;
  // The text of the error dialog, when the run failed with one.
  std::string dialog;
};

class ShowRun : public ::testing::Test {
protected:
  static std::map<std::string, std::unique_ptr<ShowProcess>> runs;
  static std::map<std::string, unsigned long long> tree_before, pack_before;
  static std::string scratch;

  static void SetUpTestSuite() {
    tree_before = ShowTest::hash_tree(ShowTest::tree_dir);
    pack_before = ShowTest::hash_tree(ShowTest::pack_dir);
    char dir[] = "/tmp/showrun-XXXXXX";
    scratch = mkdtemp(dir) ? dir : "/tmp";
    // The programs play the whole show either way; the shorter run draws a
    // quarter of the frames.
    const std::vector<std::string> play = {"-w", "320x180", "--fps", until_beat() > 0 ? "2" : "8", "--no-vsync"};
    std::vector<std::string> no_music = play;
    no_music.push_back("--no-music");
    // The programs report what they leave running at their exit.
    start("program-tree", ShowTest::program, play, ShowTest::tree_dir,
          ShowTest::exit_report_env(exit_report("program-tree"), scratch + "/mesa-cache"));
    start("program-pack", ShowTest::program, no_music, ShowTest::pack_dir,
          ShowTest::exit_report_env(exit_report("program-pack"), scratch + "/mesa-cache"));
    for (const char *place : {"tree", "pack"}) {
      std::vector<std::string> args = {"-o", scratch + "/" + place, "--wav", scratch + "/" + place + ".wav"};
      if (until_beat() > 0) {
        args.push_back("--until");
        args.push_back(std::getenv("KVT_SHOW_UNTIL"));
      }
      start(std::string("capture-") + place, ShowTest::capture, args,
            place == std::string("tree") ? ShowTest::tree_dir : ShowTest::pack_dir);
    }
    // The runs go on side by side, each up to the limit from its own start.
    // A run that fails shows its error in a dialog, which is read and
    // dismissed at once.
    for (bool running = true; running;) {
      running = false;
      for (auto &r : runs) {
        ShowProcess &run = *r.second;
        if (!run.process)
          continue;
        int status = run.process->wait(0.05);
        if (status == -1 && run.process->elapsed() < LIMIT) {
          if (run.screen->find_window("Uncaught exception"))
            run.dialog = ProcessTest::dismiss_dialog(*run.screen);
          running = true;
          continue;
        }
        run.status = status;
        run.seconds = run.process->elapsed();
        run.output = run.process->output();
        run.errors = run.process->errors();
        run.process.reset();
        run.screen.reset();
      }
    }
  }

  static void TearDownTestSuite() {
    runs.clear();
    std::string cmd = "rm -rf '" + scratch + "'";
    if (scratch.size() > 5)
      static_cast<void>(std::system(cmd.c_str()));
  }

  static void start(const std::string &name, const std::string &path, const std::vector<std::string> &args,
                    const std::string &dir, const std::vector<std::string> &env = {}) {
    std::unique_ptr<ShowProcess> run(new ShowProcess);
    run->name = name;
    run->screen.reset(new Screen(1280, 1024));
    if (run->screen->running())
      run->process.reset(new Program(*run->screen, path, args, env, dir));
    runs[name] = std::move(run);
  }

  static void expect_clean_end(const std::string &name) {
    ShowProcess &run = *runs[name];
    EXPECT_NE(run.status, -1) << name << " went past " << LIMIT << " s";
    EXPECT_EQ(run.status, 0) << name << ": " << run.dialog << "\n" << run.errors.substr(0, 4000);
    EXPECT_EQ(ProcessTest::sanitizer_report(run.errors), "") << name;
    RecordProperty(name + "_seconds", std::to_string(run.seconds));
  }

  static std::string capture_dir(const char *place) { return scratch + "/" + place; }
  static std::string exit_report(const std::string &name) { return scratch + "/" + name + "-exit.txt"; }
};

std::map<std::string, std::unique_ptr<ShowProcess>> ShowRun::runs;
std::map<std::string, unsigned long long> ShowRun::tree_before, ShowRun::pack_before;
std::string ShowRun::scratch;

// Having played to the end, each program has closed its display and ended
// every thread before it exits, its music's and Mesa's shader cache's among
// them.
TEST_F(ShowRun, ProgramPlaysToTheEnd) {
  for (const char *name : {"program-tree", "program-pack"}) {
    expect_clean_end(name);
    EXPECT_EQ(ShowTest::left_at_exit(exit_report(name)), "") << name;
  }
}

TEST_F(ShowRun, CaptureTicksAsTheSequencerSteps) {
  unsigned expected = CaptureCheck::predicted_ticks(32, 128, 444);
  // 444 beats of 15 frames, give or take what the float sum loses.
  EXPECT_NEAR(expected, 444 * 15 + 1, 3);
  if (until_beat() > 0) {
    expected = ticks_until(32, 128, until_beat());
    EXPECT_NEAR(expected, until_beat() * 15 + 1, 3);
  }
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
  for (float beat : reached_checkpoints()) {
    std::string name = frame_name(beat);
    CaptureCheck::Picture tree = load_png(capture_dir("tree") + "/" + name);
    CaptureCheck::Picture pack = load_png(capture_dir("pack") + "/" + name);
    ASSERT_TRUE(tree.ok()) << name << " from the tree";
    ASSERT_TRUE(pack.ok()) << name << " from the pack";
    EXPECT_EQ(tree.width, 320u);
    EXPECT_EQ(tree.height, 180u);
    EXPECT_TRUE(tree.rgb == pack.rgb) << name << ": the tree and the pack differ";
    if (have_references) {
      CaptureCheck::Picture ref = load_png(ref_dir + "/" + name);
      ASSERT_TRUE(ref.ok()) << "no reference " << name;
      Difference d = compare(tree, ref);
      EXPECT_GE(d.close_share, 0.995) << name;
      EXPECT_LE(d.mean, 1.0) << name;
    }
  }
}

TEST_F(ShowRun, FlashesAndSections) {
  for (float beat : reached_checkpoints()) {
    CaptureCheck::Picture p = load_png(capture_dir("tree") + "/" + frame_name(beat));
    ASSERT_TRUE(p.ok()) << frame_name(beat);
    if (beat == 0 || beat == 304 || beat == 444)
      EXPECT_LE(distance_from(p, 0), 16) << beat << " is not black";
    else if (beat == 151.9f || beat == 183.9f || beat == 235.9f)
      EXPECT_LE(distance_from(p, 255), 16) << beat << " is not white";
    else
      EXPECT_GT(value_range(p), 16) << beat << " is uniform";
  }
}

// The captures mix the music offline: each file holds exactly the show's
// 208.125 s of it (444 beats at 128 a minute, 9,178,312.5 sample frames at
// 44.1 kHz, the last one begun), sample for sample as the decoder gives it,
// however long the run took.
TEST_F(ShowRun, RecordedMusicIsTheShowsMusic) {
  std::size_t show_frames = 9178313;
  if (until_beat() > 0) {
    // A shorter run has the music of the frames it drew, 1/32 s each (31,250
    // microseconds), the last sample frame begun.
    std::uint64_t micros = std::uint64_t(ticks_until(32, 128, until_beat())) * 31250;
    show_frames = static_cast<std::size_t>((micros * 44100 + 999999) / 1000000);
  }
  unsigned mrate = 0, mchannels = 0;
  std::vector<std::int16_t> decoded =
      decode_frames(ShowTest::tree_dir + "/data/invi23.mp3", show_frames, mrate, mchannels);
  ASSERT_EQ(mchannels, 2u);
  ASSERT_EQ(mrate, 44100u);
  ASSERT_EQ(decoded.size(), show_frames * 2) << "the music is shorter than the show";
  for (const char *place : {"tree", "pack"}) {
    unsigned rate = 0, channels = 0;
    std::vector<std::int16_t> pcm = read_wav(scratch + "/" + place + ".wav", rate, channels);
    ASSERT_EQ(channels, 2u) << place;
    ASSERT_EQ(rate, mrate) << place;
    EXPECT_EQ(pcm.size(), show_frames * 2) << place;
    EXPECT_EQ(largest_difference(pcm, decoded), 0) << place;
    EXPECT_NE(runs["capture-" + std::string(place)]->output.find("music " + std::to_string(show_frames) + "\n"),
              std::string::npos)
        << place;
  }
}

TEST_F(ShowRun, NothingChangedAndNothingLeft) {
  EXPECT_EQ(ShowTest::hash_tree(ShowTest::tree_dir), tree_before);
  EXPECT_EQ(ShowTest::hash_tree(ShowTest::pack_dir), pack_before);
  EXPECT_EQ(ShowTest::running(ShowTest::program), 0u);
  EXPECT_EQ(ShowTest::running(ShowTest::capture), 0u);
}

} // namespace
