/*
 * Checks the demo's command-line parser. A helper builds an argv with a program name first and
 * hands it to the Options constructor, with a desktop video mode or without one. One table test
 * compares the parsed start mode, window and fullscreen sizes, frame rate and music and vsync
 * switches with expected values. Another feeds bad command lines and checks the exception type and
 * message of each, both with the desktop and alone, where a malformed size must pass until
 * fit_desktop. A last test checks that parse_size leaves its target untouched when it throws.
 */
#include "demo/options.h"

#include "core/except.h"
#include "graphics/monitor.h"
#include "graphics/videomode.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Kvt::Graphics::VideoMode;

// Runs the parser over a command line given as words after the program
// name, against the desktop or, without one, alone.
Options parse(const VideoMode *desktop, std::vector<std::string> words) {
  // argc counts the program name put first here, so an empty word list still gives 1, as a real
  // command line would.
  words.insert(words.begin(), "tavunki");
  std::vector<char *> argv;
  // The pointers reach into the strings of the local copy, which is not changed again, so they
  // stay valid through the constructor call.
  for (std::string &w : words)
    argv.push_back(&w[0]);
  // A null entry ends the array as it ends a real argv; argc does not count it.
  argv.push_back(nullptr);
  // Without a desktop the command-line-only constructor is used; Errors relies on it to see what
  // is refused before any display exists.
  if (!desktop)
    return Options(static_cast<int>(words.size()), argv.data());
  return Options(*desktop, static_cast<int>(words.size()), argv.data());
}

Options parse(const VideoMode &desktop, std::vector<std::string> words) { return parse(&desktop, words); }

TEST(OptionsTest, CommandLines) {
  Kvt::Graphics::Monitor monitor;
  // Only big exceeds 1920 x 1080 on both sides; the other three match or exceed it on one side
  // only, which gives the smaller 1280 x 720 default window. Only big gets a monitor, so the
  // fullscreen_monitor check also runs against a desktop whose monitor field is left as
  // constructed.
  VideoMode big(2560, 1440), full_hd(1920, 1080), wide(2560, 1080), tall(1920, 1200);
  big.monitor = &monitor;
  struct Case {
    std::vector<std::string> words;
    const VideoMode *desktop;
    // In the table -1 means no mode option, 0 the windowed option and 1 the fullscreen option; fps
    // is 0 when no rate or a rate of 0 is given.
    int start_mode;
    unsigned ww, wh, fw, fh;
    float fps;
    bool no_music, no_vsync;
  };
  const Case cases[] = {
      {{}, &big, -1, 1920, 1080, 2560, 1440, 0, false, false},
      // Both sides must exceed 1920 x 1080 for the larger window.
      {{}, &full_hd, -1, 1280, 720, 1920, 1080, 0, false, false},
      {{}, &wide, -1, 1280, 720, 2560, 1080, 0, false, false},
      {{}, &tall, -1, 1280, 720, 1920, 1200, 0, false, false},
      {{"-w"}, &big, 0, 1920, 1080, 2560, 1440, 0, false, false},
      {{"--windowed=800x600"}, &big, 0, 800, 600, 2560, 1440, 0, false, false},
      {{"-w800x600"}, &full_hd, 0, 800, 600, 1920, 1080, 0, false, false},
      // A size in the word after the option belongs to it.
      {{"-w", "800x600"}, &full_hd, 0, 800, 600, 1920, 1080, 0, false, false},
      {{"--fullscreen", "640x480", "--no-music"}, &big, 1, 1920, 1080, 640, 480, 0, true, false},
      {{"-f", "--no-vsync"}, &big, 1, 1920, 1080, 2560, 1440, 0, false, true},
      {{"-f"}, &full_hd, 1, 1280, 720, 1920, 1080, 0, false, false},
      {{"--fullscreen=1024x768"}, &big, 1, 1920, 1080, 1024, 768, 0, false, false},
      {{"-f8x8"}, &big, 1, 1920, 1080, 8, 8, 0, false, false},
      {{"--no-music", "--fps", "25", "--no-vsync"}, &big, -1, 1920, 1080, 2560, 1440, 25, true, true},
      {{"--fps=0"}, &big, -1, 1920, 1080, 2560, 1440, 0, false, false},
      {{"--fps", "59.94", "-w"}, &big, 0, 1920, 1080, 2560, 1440, 59.94f, false, false},
  };
  for (const Case &c : cases) {
    std::string line;
    for (const std::string &w : c.words)
      line += " " + w;
    Options o = parse(*c.desktop, c.words);
    EXPECT_EQ(o.start_mode, c.start_mode) << line;
    EXPECT_EQ(o.window_opts.width, c.ww) << line;
    EXPECT_EQ(o.window_opts.height, c.wh) << line;
    // Whatever the options, window_opts stays a fixed-size window and fullscreen_opts a
    // non-exclusive fullscreen one; only their sizes change.
    EXPECT_FALSE(o.window_opts.fullscreen) << line;
    EXPECT_FALSE(o.window_opts.resizable) << line;
    EXPECT_EQ(o.fullscreen_opts.width, c.fw) << line;
    EXPECT_EQ(o.fullscreen_opts.height, c.fh) << line;
    EXPECT_TRUE(o.fullscreen_opts.fullscreen) << line;
    EXPECT_FALSE(o.fullscreen_opts.fullscreen_exclusive) << line;
    EXPECT_EQ(o.fullscreen_opts.fullscreen_monitor, c.desktop->monitor) << line;
    EXPECT_EQ(o.fps, c.fps) << line;
    EXPECT_EQ(o.no_music, c.no_music) << line;
    EXPECT_EQ(o.no_vsync, c.no_vsync) << line;
  }
}

TEST(OptionsTest, Errors) {
  VideoMode desktop(1920, 1080);
  struct Case {
    std::vector<std::string> words;
    bool usage; // Kvt::usage_error, else std::invalid_argument
    const char *message;
  };
  // A null message checks only the exception type.
  const Case cases[] = {
      {{"-f", "-w"}, true, "--fullscreen and --windowed are exclusive"},
      {{"--fullscreen=800x600", "--windowed"}, true, "--fullscreen and --windowed are exclusive"},
      {{"--bogus"}, true, nullptr},
      {{"--fps"}, true, nullptr},
      {{"--fps", "fast"}, true, nullptr},
      {{"--fps", "-25"}, true, "--fps needs a positive number"},
      {{"--fps", "inf"}, true, nullptr},
      {{"--fps", "nan"}, true, nullptr},
      {{"--help"}, true, nullptr},
      {{"-w", "4x600"}, false, "Options::parse_size"},
      {{"--fullscreen", "big"}, false, "Options::parse_size"},
      {{"--windowed=800*600"}, false, "Options::parse_size"},
      {{"-w4x600"}, false, "Options::parse_size"},
      {{"-w800x7"}, false, "Options::parse_size"},
      {{"-f0x0"}, false, "Options::parse_size"},
      {{"--windowed=800x"}, false, "Options::parse_size"},
      {{"--windowed=x600"}, false, "Options::parse_size"},
      {{"--windowed=-800x600"}, false, "Options::parse_size"},
      {{"--windowed= 800x600"}, false, "Options::parse_size"},
      {{"--windowed=800x600 "}, false, "Options::parse_size"},
      {{"--fullscreen=99999999999x600"}, false, "Options::parse_size"},
  };
  for (const Case &c : cases) {
    std::string line;
    for (const std::string &w : c.words)
      line += " " + w;
    try {
      parse(desktop, c.words);
      ADD_FAILURE() << line << " was accepted";
    } catch (const Kvt::usage_error &e) {
      EXPECT_TRUE(c.usage) << line << ": " << e.what();
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message) << line;
      }
    } catch (const std::invalid_argument &e) {
      EXPECT_FALSE(c.usage) << line << ": " << e.what();
      // Every invalid_argument case names its message, so it is always compared.
      EXPECT_STREQ(e.what(), c.message) << line;
    }
    // Read before the display opens, the command line alone gives the usage
    // errors; a malformed size waits for the desktop, when the error dialog
    // can report it.
    if (c.usage) {
      EXPECT_THROW(parse(nullptr, c.words), Kvt::usage_error) << line;
    } else {
      try {
        Options alone = parse(nullptr, c.words);
        EXPECT_THROW(alone.fit_desktop(desktop), std::invalid_argument) << line;
      } catch (const std::exception &e) {
        // Any throw here means the size was checked before the desktop was known.
        ADD_FAILURE() << line << ": refused before the desktop: " << e.what();
      }
    }
  }
}

TEST(OptionsTest, ParseSizeLeavesTheOptionsAloneOnFailure) {
  Kvt::Graphics::WindowOptions o;
  o.width = 320;
  o.height = 200;
  // A width of 7 is refused, like 4 in Errors, while 8 passes; the throw must come before either
  // field is written, so the width stays 320.
  EXPECT_THROW(Options::parse_size("7x600", o), std::invalid_argument);
  EXPECT_EQ(o.width, 320u);
  // Leading zeros are accepted, and 8 x 4096 overwrites both fields.
  Options::parse_size("0008x4096", o);
  EXPECT_EQ(o.width, 8u);
  EXPECT_EQ(o.height, 4096u);
}

} // namespace
