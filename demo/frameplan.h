#ifndef KVT_DEMO_FRAMEPLAN_H
#define KVT_DEMO_FRAMEPLAN_H

#include <cstddef>
#include <functional>
#include <vector>

// Where the next frame is aimed, in beats of show time. A finished frame is
// held until the music reaches the beat it shows, so no picture is seen
// before its time; what the aim decides is how late a picture is, and which
// beats are shown at all.
//
// Besides the music, two things of the timeline shape the aim: what frames
// cost, which changes where another content starts, and marks, stretches of
// beats that some frame must show (a flash's end, a fade on its way).
class FramePlan {
public:
  // A frame that shows a beat in [lo, hi) has shown the mark. `at` is where
  // a frame lands on it when nothing else decides: a fade's middle, a
  // flash's end. An exact mark is shown at `at` itself by a frame that
  // reaches it before (a flash's end, at full strength). A soft mark counts
  // only where the content at `at` costs no more than the one before it.
  struct Mark {
    double lo, hi, at;
    bool exact;
    bool soft = false;
  };
  // From beat `start` on, frames draw content number `content`.
  struct Change {
    double start;
    unsigned content;
  };
  // Why a frame is aimed where it is.
  enum Reason {
    PLAIN,  // where the music will be once the frame is drawn
    CHANGE, // a cheaper content's first beat, which the dearer one before would pass
    MARK,   // on a mark, on time
    STOP,   // on a mark it would otherwise pass over: seen late
    ROOM,   // held back, so that the frame after it reaches a mark on time
  };
  struct Aim {
    double beat;
    Reason reason;
  };
  // What a frame of the content costs from its start to its swap, in beats.
  typedef std::function<double(unsigned content)> CostFunction;

  // Any order; of several at one beat the last given counts. Before the
  // first, frames draw content 0.
  void set_changes(std::vector<Change> changes);
  // Any order.
  void set_marks(std::vector<Mark> marks);
  // The marks of a colour fade over [start, end) of `length` beats: a fade
  // of a beat or more is shown on its way, from a quarter of it to its end,
  // at its middle where nothing else decides; a flash (a fade of two beats
  // or more to a visible colour) at a quarter, and its end is a mark of its
  // own, shown by a frame no more than `flash_seen` before it.
  static void add_fade(std::vector<Mark> &marks, double start, double end, bool flash, double fade_seen,
                       double flash_seen);
  // The end of a fade to a colour where another content starts (a page
  // darkened before the next is shown): shown at full strength, by a frame
  // no more than `seen` before it or on it, where the new content costs no
  // more than the one before; else the new content may take the time to be
  // seen on time in what follows.
  static void add_change_after_fade(std::vector<Mark> &marks, double end, double seen);

  // The aim of a frame that starts with the picture at beat `shown` and the
  // music at `music`:
  //   1. plain: where the music will be once the frame is drawn;
  //   2. on the first mark not yet shown: a frame that would pass over it
  //      stops on it (seen late), one that reaches an exact mark is held to
  //      its beat;
  //   3. before that mark: held back so that the next frame lands on it on
  //      time, or on it already, where the next would pass over it.
  Aim aim(double shown, double music, const CostFunction &cost) const;

  // The rules, each on its own.
  //
  // The earliest beat t, from the music on (and from not_before), at which
  // a frame drawing the content at t is drawn by the time the music reaches
  // t. Where a cheaper content starts at s and the dearer one before it
  // would be seen past s, that is s (CHANGE).
  Aim plain(double music, const CostFunction &cost, double not_before = -1e300) const;
  // The first mark that the picture at `shown` has not reached; null when
  // none is left. Given costs, soft marks that don't count are left out.
  const Mark *next_mark(double shown, const CostFunction *cost = nullptr) const;
  // Whether the mark counts at these costs.
  bool counts(const Mark &mark, const CostFunction &cost) const;
  // Where on the mark a frame lands: at its `at`, or earlier within it so
  // that the frames for the marks right after it can come on time as well,
  // each no later than halfway from its `at` to its end.
  double landing(const Mark &mark, const CostFunction &cost) const;
  // Where the first of the frames plainly aimed from `from` on lands that
  // reaches the mark (at or past its lo).
  double reach(double from, const Mark &mark, const CostFunction &cost) const;
  // The frame before the mark, plainly aimed at `plain`, which doesn't reach
  // it: held back to where the frame after it must start to land on the
  // mark on time (with a quarter of its cost to spare), when no other frame
  // fits before that (ROOM). Past that point, on the mark itself where it
  // can be there on time (MARK); or, where the frames after it would pass
  // over the mark, there anyway: on time within it if it can (MARK), else
  // late (STOP), but less late than the frame that would stop on it later.
  // Else as it is.
  Aim before_mark(const Mark &mark, double music, const Aim &plain, const CostFunction &cost) const;

  // The first mark not yet shown that a frame from `shown` to `target`
  // would pass over; null when it passes over none.
  const Mark *passed_over(double shown, double target, const CostFunction &cost) const;

  unsigned content_at(double beat) const;
  // Whether a content starts at the beat.
  bool changes_at(double beat) const;

private:
  std::vector<Change> changes;
  std::vector<Mark> marks;

  // How many changes start at or before the beat; the content after the
  // first `count` changes (before the first, content 0).
  std::size_t changes_until(double beat) const;
  unsigned content_after(std::size_t count) const;
};

#endif
