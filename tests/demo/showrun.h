#ifndef KVT_TESTS_DEMO_SHOWRUN_H
#define KVT_TESTS_DEMO_SHOWRUN_H

// The whole show run in the test's process as the program runs it, over the
// build's generated data, with a record of what it asks its collection for
// and what its programs are handed at each draw.
//
// The record comes from link-time wrappers (showrun.cmake) of the
// collection's two ways in, `Collection::get_var` (every first request of a
// name, with the item type serving it) and `Collection::open_raw`, of the
// program data's two ways to GL, and of `Batch::draw`.

#include "demo/tavunkiruroz2.h"

#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace Kvt {
namespace DataFile {
class CollectionItemTypeBase;
}
namespace GL {
class Program;
}
} // namespace Kvt

namespace ShowRun {

// The window the show draws in (small, so that the view's own passes cost
// little) and its context; every GL debug message, of any type, fails the
// running test.
class Environment : public ::testing::Environment {
public:
  static const unsigned WIDTH = 160, HEIGHT = 90;

  void SetUp() override;
  void TearDown() override;

  Kvt::Graphics::Window &get_window() { return *window; }
  Kvt::Graphics::GLContext &get_context() { return *context; }

private:
  std::unique_ptr<Kvt::Graphics::Display> display;
  std::unique_ptr<Kvt::Graphics::Window> window;
  std::unique_ptr<Kvt::Graphics::GLContext> context;
};

// The environment, registered by every program that includes this header.
Environment &environment();

// What a run asked for and drew.
struct Record {
  // Each name the collection was asked for as an item, with the item type
  // that served the first request (null when no type's suffix matches).
  std::map<std::string, const Kvt::DataFile::CollectionItemTypeBase *> items;
  // Names opened as raw files: shader modules, pages, music.
  std::set<std::string> raw;
  // The programs current at a draw.
  std::set<const Kvt::GL::Program *> drawn;
  // The uniform names handed to each program while it was current.
  std::map<const Kvt::GL::Program *, std::set<std::string>> handed;
  // GL debug messages, one a line.
  std::string gl_messages;
};

// Records into its record while it lives; one at a time.
class Recording {
public:
  Recording();
  ~Recording();
  Recording(const Recording &) = delete;
  Recording &operator=(const Recording &) = delete;

  Record record;
};

// Makes the countdown screen as the launcher does, and draws it once.
void show_countdown(Kvt::DataFile::Collection &resources);

// Ticks the show at fps frames a second until its sequencer has finished,
// with music streamed to OpenAL when asked (as the program plays it: the
// caller's OpenAL context must outlive the show); returns the number of
// frames. Stops with a test failure when the show
// hasn't finished in twice the frames its length takes.
unsigned play(TavunkiRuroz2 &show, float fps, bool music);

// The names of the regular files in a directory (symbolic links followed).
std::set<std::string> files_in(const std::string &dir);

} // namespace ShowRun

#endif
