#include "demo/options.h"

#include "core/except.h"
#include "core/getopt.h"
#include "core/lexicalconverter.h"
#include "core/regex.h"
#include "graphics/videomode.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// Smaller windows have no room for what the show sizes after them.
const unsigned min_side = 8;

// The parser takes an optional value only when it is attached ("-w800x600",
// "--windowed=800x600") and quietly drops a separate word, since the launcher
// has no positional arguments: "-w 800x600" would open a window of the
// default size. The size option and a following word that is not an option
// are therefore joined into the attached form first.
std::vector<std::string> join_size_words(int argc, char **argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i)
    words.push_back(argv[i] ? argv[i] : "");
  for (std::size_t i = 1; i + 1 < words.size(); ++i) {
    const std::string &w = words[i];
    if (w == "--")
      break;
    bool size_option = w == "-f" || w == "-w" || w == "--fullscreen" || w == "--windowed";
    const std::string &next = words[i + 1];
    if (size_option && !next.empty() && next[0] != '-') {
      words[i] = (w.size() == 2 ? w : w + "=") + next;
      words.erase(words.begin() + static_cast<long>(i) + 1);
    }
  }
  return words;
}

} // namespace

Options::Options(const Kvt::Graphics::VideoMode &desktop, int argc, char **argv) : Options(argc, argv) {
  fit_desktop(desktop);
}

Options::Options(int argc, char **argv)
    : start_mode(-1), fps(0), no_music(false), no_vsync(false) {
  unsigned fullscreen_seen = 0, windowed_seen = 0;

  Kvt::GetOpt getopt;
  getopt.add_option('f', "fullscreen", fullscreen_size, Kvt::GetOpt::OPTIONAL_ARG)
      .set_help("Start in fullscreen mode", "SIZE")
      .bind_seen_count(fullscreen_seen);
  getopt.add_option('w', "windowed", window_size, Kvt::GetOpt::OPTIONAL_ARG)
      .set_help("Start in windowed mode without delay", "SIZE")
      .bind_seen_count(windowed_seen);
  getopt.add_option(0, "no-music", no_music, Kvt::GetOpt::NO_ARG).set_help("Disable music playback");
  getopt.add_option(0, "fps", fps, Kvt::GetOpt::REQUIRED_ARG).set_help("Run at NUM fps", "NUM");
  getopt.add_option(0, "no-vsync", no_vsync, Kvt::GetOpt::NO_ARG).set_help("Disable vertical sync");
  std::vector<std::string> words = join_size_words(argc, argv);
  std::vector<const char *> args;
  for (const std::string &w : words)
    args.push_back(w.c_str());
  args.push_back(nullptr);
  getopt(static_cast<unsigned>(words.size()), args.data());

  if (fullscreen_seen && windowed_seen)
    throw Kvt::usage_error("--fullscreen and --windowed are exclusive");
  // A negative rate would run the show backwards, and one that is not a
  // number would make every frame's step meaningless.
  if (!(fps >= 0) || std::isinf(fps))
    throw Kvt::usage_error("--fps needs a positive number");

  start_mode = fullscreen_seen ? 1 : windowed_seen ? 0 : -1;
  fullscreen_opts.fullscreen = true;
  fullscreen_opts.fullscreen_exclusive = false;
}

void Options::fit_desktop(const Kvt::Graphics::VideoMode &desktop) {
  // A malformed size is no usage error but a failure of the program, which
  // the error dialog reports once the display is open.
  if (!window_size.empty()) {
    parse_size(window_size, window_opts);
  } else {
    bool large = desktop.width > 1920 && desktop.height > 1080;
    window_opts.width = large ? 1920 : 1280;
    window_opts.height = large ? 1080 : 720;
  }
  if (!fullscreen_size.empty()) {
    parse_size(fullscreen_size, fullscreen_opts);
  } else {
    fullscreen_opts.width = desktop.width;
    fullscreen_opts.height = desktop.height;
  }
  fullscreen_opts.fullscreen_monitor = desktop.monitor;
}

void Options::parse_size(const std::string &text, Kvt::Graphics::WindowOptions &out) {
  static const Kvt::Regex size_re("^([0-9]+)x([0-9]+)$");
  Kvt::RegMatch m = size_re.match(text);
  if (!m)
    throw std::invalid_argument("Options::parse_size");
  unsigned w, h;
  try {
    w = Kvt::lexical_cast<unsigned>(m.group(1).str);
    h = Kvt::lexical_cast<unsigned>(m.group(2).str);
  } catch (const std::exception &) {
    // Too many digits for a size is as malformed as letters.
    throw std::invalid_argument("Options::parse_size");
  }
  if (w < min_side || h < min_side)
    throw std::invalid_argument("Options::parse_size");
  out.width = w;
  out.height = h;
}
