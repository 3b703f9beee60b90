// showcapture: plays the whole show in a window of its own at fixed frame
// steps, keeps the picture of chosen beats as PNG files and writes the music
// into a WAV file. Errors go to the console, never into a dialog.

#include "graphics/errordialog.h"
#include "tools/showcapture/capture.h"
#include "tools/showcapture/progress.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

namespace {

// Kept in step by hand with the defaults of Settings, checkpoints and MUSIC_RATE in capture.cpp.
const char HELP[] =
    "Usage: showcapture [OPTION]...\n"
    "Plays the whole show from the data in the current directory (\"data\", or\n"
    "else the pack \"tavunkiparty2.kdp\") in a window on $DISPLAY, advancing\n"
    "exactly 1/FPS seconds per frame, as fast as frames are drawn. At the first\n"
    "frame that reaches each of the beats\n"
    "\n"
    "  0 30 60 110 151.9 170 183.9 200 235.9 270 290 304 330 375 390 408 424 444\n"
    "\n"
    "the picture on screen is written to DIR/beat_NNN.N.png. The music is mixed\n"
    "offline into a WAV file (44.1 kHz, 16-bit stereo), after each frame as much\n"
    "as that frame stands for: the file holds exactly the show's length of music,\n"
    "frame N at N/FPS seconds, however slowly the frames are drawn.\n"
    "Mesa's software rasteriser is held to 128-bit vectors\n"
    "(LP_NATIVE_VECTOR_WIDTH=128), so the pictures don't depend on the CPU.\n"
    "\n"
    "  -o, --output DIR   where the frames go (default: capture); made if missing\n"
    "  -s, --size WxH     the window's size (default: 320x180)\n"
    "      --fps NUM      frames per second of show time (default: 32, that is\n"
    "                     15 frames per beat)\n"
    "      --wav FILE     the music's file (default: DIR/music.wav)\n"
    "      --no-music     no music and no sound device\n"
    "      --no-frames    keep no pictures\n"
    "      --until BEAT   stop after the first frame that reaches BEAT; the music\n"
    "                     ends with that frame's time (default: play to the end)\n"
    "      --real-time    hold each frame until its time and play the music in\n"
    "                     real time through openal-soft's wave writer instead;\n"
    "                     a run that falls behind says so on standard error\n"
    "      --timing       print the mean, 95th percentile and largest frame time\n"
    "                     of each section of the show, and the beat where its\n"
    "                     largest frame ended\n"
    "  -h, --help         print this help and exit\n"
    "\n"
    "Prints a line \"frame BEAT FILE\" as each picture is written, and at the\n"
    "end \"ticks N\" (the frames drawn, the first included), \"start-up SECONDS\"\n"
    "(until the first frame was on screen), \"show SECONDS\", with --real-time\n"
    "\"behind SECONDS\" (how late the latest frame came) and, with music,\n"
    "\"wav FILE\" (and \"music FRAMES\", the sample frames written offline).\n"
    "\n"
    "While it runs, standard error shows how far it has come: the beat reached\n"
    "and the run's last beat, the time spent and the time left, estimated from\n"
    "the beats a second so far. On a terminal that is one line rewritten in\n"
    "place, else a line at every tenth of the run. Where standard output is\n"
    "another file, the \"frame\" lines appear on standard error too.\n"
    "\n"
    "Exit status: 0 when the show has played to its end (or to --until), 1 for\n"
    "a usage error, 2 when the output directory can't be made or the report\n"
    "can't be written, 124 when the show fails (no display, a missing or\n"
    "damaged item, say); its error is printed on standard error.\n";

int usage(const std::string &message) {
  std::cerr << "showcapture: " << message << "\nTry 'showcapture --help'.\n";
  return 1;
}

// sscanf returns 2 only when nothing follows the height; a trailing character makes it 3. The
// character check rejects signs and spaces that %u would accept: "-5x10" scans, but it fails on
// '-'.
bool parse_size(const std::string &text, unsigned &w, unsigned &h) {
  char extra;
  return std::sscanf(text.c_str(), "%ux%u%c", &w, &h, &extra) == 2 && text.find_first_not_of("0123456789x") ==
                                                                           std::string::npos;
}

bool make_directory(const std::string &path) {
  // An existing path counts as success only if it is a directory.
  if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

} // namespace

int main(int argc, char **argv) {
  ShowCapture::Settings settings;
  std::string dir = "capture";
  std::string wav;
  bool music = true, frames = true, timing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as this option's value. It returns false when the option comes
    // last.
    auto value = [&](std::string &out) {
      if (i + 1 >= argc)
        return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "-h" || arg == "--help") {
      std::cout << HELP;
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(dir) || dir.empty())
        return usage(arg + " needs a directory");
    } else if (arg == "-s" || arg == "--size") {
      if (!value(v) || !parse_size(v, settings.width, settings.height) || settings.width < 8 ||
          settings.height < 8)
        return usage(arg + " needs a size WxH of at least 8x8");
    } else if (arg == "--fps") {
      char *end = nullptr;
      // The comma operator parses and then tests. A non-null *end means trailing text, and the
      // empty check rejects "", which strtof leaves with *end equal to 0.
      if (!value(v) || (settings.fps = std::strtof(v.c_str(), &end), *end != 0 || v.empty()) ||
          !std::isfinite(settings.fps) || !(settings.fps > 0))
        return usage("--fps needs a number above 0");
    } else if (arg == "--wav") {
      if (!value(wav) || wav.empty())
        return usage("--wav needs a file");
    } else if (arg == "--until") {
      char *end = nullptr;
      if (!value(v) || (settings.until = std::strtof(v.c_str(), &end), *end != 0 || v.empty()) ||
          !std::isfinite(settings.until) || !(settings.until > 0))
        return usage("--until needs a beat above 0");
    } else if (arg == "--no-music") {
      music = false;
    } else if (arg == "--no-frames") {
      frames = false;
    } else if (arg == "--real-time") {
      settings.real_time = true;
    } else if (arg == "--timing") {
      timing = true;
    } else {
      return usage("unknown argument " + arg);
    }
  }
  // The directory is made before anything runs, so an unusable output directory exits with 2
  // without opening a window.
  if (frames) {
    if (!make_directory(dir)) {
      std::cerr << "showcapture: can't make the directory " << dir << ": " << std::strerror(errno) << "\n";
      return 2;
    }
    settings.frames_dir = dir;
  }
  if (music)
    settings.wav = wav.empty() ? dir + "/music.wav" : wav;
  // With --no-frames and the default WAV path, the directory is still needed for music.wav; when
  // it was already made, EEXIST lets this pass.
  if (music && wav.empty() && !make_directory(dir)) {
    std::cerr << "showcapture: can't make the directory " << dir << ": " << std::strerror(errno) << "\n";
    return 2;
  }

  // The run takes minutes: whoever waits for it sees how far it has come,
  // and each picture as it is written.
  const auto started = std::chrono::steady_clock::now();
  auto now = [started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  // Both streams and their relation are handed to Progress, which decides how the progress line
  // and the "frame" lines are shown.
  ShowCapture::Progress progress(stderr, stdout, ShowCapture::Progress::mode_of(stderr),
                                 ShowCapture::Progress::different_files(stderr, stdout));
  settings.frame_drawn = [&](float beat, float end) { progress.frame(beat, end, now()); };
  // %g prints a beat without trailing zeros, e.g. "frame 151.9 ", unlike the padded file name.
  settings.picture_written = [&](float beat, const std::string &path) {
    char line[64];
    std::snprintf(line, sizeof line, "frame %g ", static_cast<double>(beat));
    progress.report(line + path);
  };
  try {
    ShowCapture::Report report = ShowCapture::run(settings);
    progress.finish(now());
    // The "behind" and "music" lines depend on the mode, matching what the help lists.
    std::printf("ticks %u\nstart-up %.3f\nshow %.3f\n", report.ticks, report.startup_seconds, report.show_seconds);
    if (settings.real_time)
      std::printf("behind %.3f\n", report.behind_seconds);
    if (!settings.wav.empty()) {
      std::printf("wav %s\n", settings.wav.c_str());
      if (!settings.real_time)
        std::printf("music %llu\n", static_cast<unsigned long long>(report.music_frames));
    }
    std::string warning = ShowCapture::lateness_warning(settings, report);
    if (!warning.empty())
      std::cerr << "showcapture: " << warning << "\n";
    if (timing)
      std::fputs(ShowCapture::summarize(report.frames).c_str(), stdout);
  } catch (const std::exception &e) {
    // The progress display is abandoned before the error is printed, and any failure of the run
    // exits with 124.
    progress.abandon();
    std::cerr << "showcapture: " << Kvt::Graphics::ErrorDialog::make_text(e) << "\n";
    return 124;
  }
  // Output is flushed explicitly so that an unwritable standard output gives exit status 2, not 0.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
}
