/*
 * Tests the beat sequencer by letting Recorder actions write every start, beat, tick and end call
 * into a shared log, then comparing that log with expected lines for scripted runs of add_action,
 * seek and tick. Time goes in as TimeDelta microseconds and comes out in beats through the tempo.
 * Further tests check the intervals, tempos and seek targets that are refused, how the beat
 * duration follows the tempo, the progress values an InterpolationAction receives, and the colours
 * a ColorFadeAction writes back through its get_color and set_color pair.
 */
#include "demo/colorfadeaction.h"
#include "demo/sequencer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Kvt::Time::TimeDelta;

typedef std::vector<std::string> Log;

// %g keeps logs short, as 0.125 or 2; FLT_MAX, the length a static action is started with, prints
// as MAX.
std::string num(float v) {
  if (v == FLT_MAX)
    return "MAX";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

// Writes every notification it gets to a shared log.
class Recorder : public Sequencer::Action {
public:
  Recorder(Log &l, const std::string &n) : log(l), name(n) {}
  // Each call is logged with its beat and its length or delta in beats, in the order the sequencer
  // makes the calls.
  void start(float b, float len) override { log.push_back(name + " start " + num(b) + " " + num(len)); }
  void beat(int b) override { log.push_back(name + " beat " + std::to_string(b)); }
  void tick(float b, float d) override { log.push_back(name + " tick " + num(b) + " " + num(d)); }
  void end(float b) override { log.push_back(name + " end " + num(b)); }

private:
  Log &log;
  std::string name;
};

// At 120 beats per minute a beat lasts 500 000 µs.
TimeDelta beats(double n) { return TimeDelta(static_cast<std::int64_t>(std::llround(n * 500000))); }

// Each case gets a fresh World: a 120 bpm sequencer, a static recorder S and three timed ones. log
// is declared first so it exists before the recorders that hold references to it, and the finished
// signal writes its own line so its place among the calls is checked.
struct World {
  Log log;
  Sequencer seq{120};
  Recorder s{log, "S"};
  Recorder a{log, "A"};
  Recorder b{log, "B"};
  Recorder c{log, "C"};
  World() {
    seq.signal_finished.connect([this] { log.push_back("finished"); });
  }
};

struct Case {
  const char *name;
  std::function<void(World &)> run;
  Log expected;
};

const std::vector<Case> cases = {
    {"no entries: the first tick replays to 0 and finishes, later ticks do nothing",
     [](World &w) {
       w.seq.add_static_action(w.s);
       w.seq.tick(beats(0.5));
       w.log.push_back("--");
       // After finished, a whole further beat writes nothing, not even for the static action.
       w.seq.tick(beats(1));
     },
     {"S start 0 MAX", "S beat 0", "S tick 0 1", "finished", "--"}},
    // The replay to 0 is one step and the tick's own delta a second.
    {"an entry at 0 starts in the first tick even with a zero delta",
     [](World &w) {
       w.seq.add_action(w.a, 0, 2);
       // A zero delta still yields two ticks at beat 0, one for each step.
       w.seq.tick(beats(0));
     },
     {"A start 0 2", "A beat 0", "A tick 0 0", "A tick 0 0"}},
    {"equal starts keep the order of adding; a later one goes after both",
     [](World &w) {
       // C is added first but starts later, so it is notified after A and B, which keep their
       // adding order.
       w.seq.add_action(w.c, 1, 3);
       w.seq.add_action(w.a, 0, 3);
       w.seq.add_action(w.b, 0, 3);
       w.seq.tick(beats(0));
       w.log.clear();
       // C starts with length 2, its end 3 minus its start 1, and ticks with delta 0 since it
       // begins at the tick's end.
       w.seq.tick(beats(1));
     },
     {"A beat 1", "A tick 1 1", "B beat 1", "B tick 1 1", "C start 1 2", "C beat 1", "C tick 1 0"}},
    {"a jump over two integers calls beat once with the new one",
     [](World &w) {
       w.seq.add_static_action(w.s);
       w.seq.add_action(w.a, 0, 10);
       w.seq.seek(1.75f);
       w.seq.tick(beats(0));
       w.log.clear();
       // From 1.75 to 3.25 the window crosses 2 and 3, yet beat is called once, with 3.
       w.seq.tick(beats(1.5));
     },
     {"S beat 3", "S tick 3.25 1.5", "A beat 3", "A tick 3.25 1.5"}},
    {"a tick crossing an end is split at the end",
     [](World &w) {
       w.seq.add_static_action(w.s);
       w.seq.add_action(w.a, 0, 1.5f);
       w.seq.add_action(w.b, 0, 4);
       w.seq.tick(beats(0));
       w.log.clear();
       // The tick from 0 to 2 stops first at A's end 1.5 with delta 1.5 and A gets end; the second
       // step covers 1.5 to 2 with delta 0.5 and no longer reaches A.
       w.seq.tick(beats(2));
     },
     {"S beat 1", "S tick 1.5 1.5", "A beat 1", "A tick 1.5 1.5", "A end 1.5", "B beat 1", "B tick 1.5 1.5",
      "S beat 2", "S tick 2 0.5", "B beat 2", "B tick 2 0.5"}},
    {"an end the window still holds is repeated, then beats follow until the window passes it",
     [](World &w) {
       w.seq.add_action(w.a, 0, 3);
       w.seq.add_action(w.b, 1, 2);
       w.seq.tick(beats(0));
       w.seq.tick(beats(1));
       w.log.clear();
       w.seq.tick(beats(1));
       w.log.push_back("--");
       // Half a beat past B's end at 2, B is ticked again at 2 with zero delta and gets end a
       // second time, while A moves on to 2.5.
       w.seq.tick(beats(0.5));
       w.log.push_back("--");
       // Reaching 3 ends A and finishes the run; B gets only a beat here.
       w.seq.tick(beats(0.5));
       w.log.push_back("--");
       w.seq.tick(beats(1));
     },
     {"A beat 2", "A tick 2 1", "B beat 2", "B tick 2 1", "B end 2", "--", "A tick 2.5 0.5", "B tick 2 0", "B end 2",
      "--", "A beat 3", "A tick 3 0.5", "A end 3", "B beat 3", "finished", "--"}},
    {"a zero-length entry gets start, tick and end in one step",
     [](World &w) {
       w.seq.add_action(w.a, 0, 5);
       w.seq.add_action(w.b, 1, 1);
       w.seq.tick(beats(0));
       w.log.clear();
       // The step ending at 1 gives B its start with length 0, beat, tick and end together; the
       // next step to 1.5 ticks B again at 1 with zero delta and repeats its end.
       w.seq.tick(beats(1.5));
     },
     {"A beat 1", "A tick 1 1", "B start 1 0", "B beat 1", "B tick 1 0", "B end 1", "A tick 1.5 0.5",
      "B tick 1 0", "B end 1"}},
    {"a seek before the first tick replays everything up to it, through beat 0",
     [](World &w) {
       w.seq.add_static_action(w.s);
       w.seq.add_action(w.a, 0, 1);
       w.seq.add_action(w.b, 2, 20);
       // The replay from 0 is split at 1, A's end, and at 2, B's start, then takes one step of 8
       // beats to 10; the tick's half beat follows as a step of its own.
       w.seq.seek(10);
       w.seq.tick(beats(0.5));
     },
     {"S start 0 MAX", "S beat 0", "S tick 0 1", "A start 0 1", "A beat 0", "A tick 0 0",
      "S beat 1", "S tick 1 1", "A beat 1", "A tick 1 1", "A end 1",
      "S beat 2", "S tick 2 1", "B start 2 18", "B beat 2", "B tick 2 0",
      "S beat 10", "S tick 10 8", "B beat 10", "B tick 10 8",
      "S tick 10.5 0.5", "B tick 10.5 0.5"}},
    {"a seek to the current beat after the start is a zero-length step",
     [](World &w) {
       w.seq.add_static_action(w.s);
       w.seq.add_action(w.a, 0, 10);
       w.seq.tick(beats(1.5));
       w.log.clear();
       // Seeking to the beat already reached gives each action one tick with delta 0 and no beat.
       w.seq.seek(1.5f);
     },
     {"S tick 1.5 0", "A tick 1.5 0"}},
    {"a seek backwards throws and changes nothing",
     [](World &w) {
       w.seq.add_action(w.a, 0, 10);
       w.seq.tick(beats(2));
       w.log.clear();
       try {
         // The refused seek leaves the beat at 2, and the next tick carries on from there.
         w.seq.seek(1);
       } catch (const std::logic_error &e) {
         w.log.push_back(e.what());
       }
       w.log.push_back("beat " + num(w.seq.get_beat()));
       w.seq.tick(beats(0.5));
     },
     {"Sequencer::seek", "beat 2", "A tick 2.5 0.5"}},
    {"the last end emits finished in every step of its tick, then nothing moves",
     [](World &w) {
       w.seq.add_action(w.a, 0, 1);
       w.seq.tick(beats(0));
       w.log.clear();
       w.seq.tick(beats(3));
       w.log.push_back("beat " + num(w.seq.get_beat()));
       // Once finished, another three beats leave get_beat at 3.
       w.seq.tick(beats(3));
       w.log.push_back("beat " + num(w.seq.get_beat()));
     },
     {"A beat 1", "A tick 1 1", "A end 1", "finished", "finished", "beat 3", "beat 3"}},
    {"a negative delta counts as zero",
     [](World &w) {
       w.seq.add_action(w.a, 0, 10);
       w.seq.tick(beats(2));
       w.log.clear();
       // A negative delta gives one zero-delta tick at the current beat.
       w.seq.tick(beats(-1));
     },
     {"A tick 2 0"}},
    {"one action added twice is notified for each entry",
     [](World &w) {
       w.seq.add_action(w.a, 0, 1);
       w.seq.add_action(w.a, 0.5f, 1);
       w.seq.tick(beats(0));
       w.log.clear();
       // The tick is split at 0.5, where the second entry starts; both entries end at 1, so A gets
       // two ends and finished follows once.
       w.seq.tick(beats(1));
     },
     {"A tick 0.5 0.5", "A start 0.5 0.5", "A tick 0.5 0", "A beat 1", "A tick 1 0.5", "A end 1", "A beat 1",
      "A tick 1 0.5", "A end 1", "finished"}},
};

TEST(SequencerTest, RecordedCalls) {
  for (const Case &c : cases) {
    // A fresh World per case keeps logs and schedules from leaking between cases.
    World w;
    c.run(w);
    EXPECT_EQ(w.log, c.expected) << c.name;
  }
}

TEST(SequencerTest, AddActionRefusesBadIntervals) {
  struct Bad {
    float start, end;
  };
  // End before start, negative start, NaN on either side, and a start just below 0 with end 0.
  const Bad bad[] = {{5, 4}, {-1, 3}, {NAN, 1}, {0, NAN}, {-0.001f, 0}};
  for (const Bad &b : bad) {
    World w;
    try {
      w.seq.add_action(w.a, b.start, b.end);
      ADD_FAILURE() << b.start << " to " << b.end << " was accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "Sequencer::add_action");
    }
    // Nothing was added: the first tick finishes at once.
    w.seq.tick(beats(0));
    EXPECT_EQ(w.log, Log{"finished"}) << b.start << " to " << b.end;
  }
  World w;
  // A zero-length interval at 0 is accepted and runs whole in the first tick.
  w.seq.add_action(w.a, 0, 0);
  w.seq.tick(beats(0));
  EXPECT_EQ(w.log, (Log{"A start 0 0", "A beat 0", "A tick 0 0", "A end 0", "finished"}));
  // Positions into the schedule are held from the first tick on.
  EXPECT_THROW(w.seq.add_action(w.b, 1, 2), std::logic_error);
}

TEST(SequencerTest, BeatDuration) {
  struct Tempo {
    float bpm;
    std::int64_t usec;
  };
  // The duration is 60 000 000 µs divided by the tempo and cut, not rounded: 7 bpm gives 8 571
  // 428.57, stored as 8571428, and 0.5 bpm gives 120 000 000.
  const Tempo tempos[] = {{120, 500000}, {128, 468750}, {60, 1000000}, {7, 8571428}, {0.5f, 120000000}};
  for (const Tempo &t : tempos) {
    Sequencer s(t.bpm);
    EXPECT_EQ(s.get_beat_duration().raw(), t.usec) << t.bpm;
  }
  Sequencer s(120);
  s.set_tempo(128);
  EXPECT_EQ(s.get_beat_duration().raw(), 468750);
  // Each refused tempo must leave the duration at 468750, as checked after the loop.
  for (float bad : {0.0f, -5.0f, NAN, INFINITY, 1e9f})
    EXPECT_THROW(s.set_tempo(bad), std::invalid_argument) << bad;
  EXPECT_EQ(s.get_beat_duration().raw(), 468750);
}

TEST(SequencerTest, TimeAdvancesByBeatDuration) {
  Sequencer s(128);
  Log log;
  Recorder a(log, "A");
  s.add_action(a, 0, 1000);
  s.tick(TimeDelta(0));
  // Three beats at 128 bpm are exactly 3 x 468750 µs and half a beat is 234375 µs, so the beat
  // lands on 3.0 and 3.5 and exact float comparison holds.
  s.tick(TimeDelta(468750 * 3));
  EXPECT_EQ(s.get_beat(), 3.0f);
  s.tick(TimeDelta(234375));
  EXPECT_EQ(s.get_beat(), 3.5f);
}

TEST(SequencerTest, SeekRefusesNonFiniteTargets) {
  World w;
  EXPECT_THROW(w.seq.seek(NAN), std::logic_error);
  EXPECT_THROW(w.seq.seek(INFINITY), std::logic_error);
  // The refused targets leave the beat at 0.
  EXPECT_EQ(w.seq.get_beat(), 0.0f);
}

// Records the progress values handed to interpolate.
class Progress : public Sequencer::InterpolationAction {
public:
  explicit Progress(bool smooth) : InterpolationAction(smooth) {}
  void interpolate(float v, float d) override { calls.push_back(num(v) + " " + num(d)); }
  Log calls;
};

TEST(SequencerTest, InterpolationProgress) {
  struct Run {
    bool smooth;
    float start, end;
    Log expected;
  };
  // Ticked in quarter beats from 0 to 2.
  const Run runs[] = {
      {false, 0, 2, {"0 0", "0 0", "0 0", "0.125 0.125", "0.25 0.125", "0.375 0.125", "0.5 0.125", "0.625 0.125",
                     "0.75 0.125", "0.875 0.125", "1 0.125", "1 0"}},
      {true, 1, 2, {"0 0", "0 0", "0.15625 0.15625", "0.5 0.34375", "0.84375 0.34375", "1 0.15625", "1 0"}},
      {false, 1, 1, {"0 0", "1 1", "1 0"}},
  };
  // Each entry is the progress and its change since the previous call: the linear run over 0 to 2
  // rises 0.125 per quarter beat, the smooth run over 1 to 2 follows 3t² − 2t³, so at t = 0.25 it
  // gives 0.1875 − 0.03125 = 0.15625, and the zero-length run jumps straight to 1.
  for (const Run &r : runs) {
    Sequencer s(120);
    Progress p(r.smooth);
    s.add_action(p, r.start, r.end);
    s.tick(beats(0));
    for (int i = 0; i < 8; ++i)
      s.tick(beats(0.25));
    EXPECT_EQ(p.calls, r.expected) << r.smooth << " " << r.start << " " << r.end;
  }
}

// A colour held by the test, faded by the action.
class Fade : public ColorFadeAction {
public:
  // The action reads and writes the test's own colour through the reference, so the test sees each
  // change at once.
  Fade(Kvt::GL::Color &c, const Kvt::GL::Color &target) : ColorFadeAction(target), color(c) {}
  const Kvt::GL::Color &get_color() const override { return color; }
  void set_color(const Kvt::GL::Color &c) override { color = c; }
  Kvt::GL::Color &color;
};

TEST(SequencerTest, ColorFade) {
  using Kvt::GL::Color;
  struct Run {
    Color from, to, half, last;
  };
  const Run runs[] = {
      // From transparent, only alpha changes: RGB comes from the target.
      {Color(1, 1, 1, 0), Color(0, 0, 0, 1), Color(0, 0, 0, 0.5f), Color(0, 0, 0, 1)},
      // To transparent likewise keeps the start's RGB.
      {Color(0.2f, 0.4f, 0.6f, 1), Color(0, 0, 0, 0), Color(0.2f, 0.4f, 0.6f, 0.5f), Color(0.2f, 0.4f, 0.6f, 0)},
      {Color(1, 0, 0, 1), Color(0, 1, 0.5f, 0.5f), Color(0.5f, 0.5f, 0.25f, 0.75f), Color(0, 1, 0.5f, 0.5f)},
  };
  // The third run mixes every component halfway at beat 1: red (1 + 0) / 2 = 0.5, green 0.5, blue
  // 0.25 and alpha (1 + 0.5) / 2 = 0.75.
  for (const Run &r : runs) {
    Color c = r.from;
    Fade f(c, r.to);
    Sequencer s(120);
    // The fade spans beats 0 to 2, so the first one-beat tick lands halfway and the second at its
    // end.
    s.add_action(f, 0, 2);
    s.tick(beats(0));
    Color first = c;
    s.tick(beats(1));
    Color half = c;
    s.tick(beats(1));
    const float *want[] = {r.from.a == 0 ? r.half.data() : r.from.data(), r.half.data(), r.last.data()};
    const Color got[] = {first, half, c};
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 4; ++i) {
        float expected = want[k][i];
        // The start's RGB is replaced when it is transparent.
        if (k == 0 && r.from.a == 0)
          expected = i < 3 ? r.to.data()[i] : 0;
        // EXPECT_FLOAT_EQ allows for rounding in the interpolated components.
        EXPECT_FLOAT_EQ(got[k].data()[i], expected) << "run from " << r.from.r << " step " << k << " component " << i;
      }
  }
}

} // namespace
