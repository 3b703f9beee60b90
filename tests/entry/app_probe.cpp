// A program with one application class whose behaviour is chosen by the
// environment variable APP_PROBE_MODE, so that a test can drive every way in
// which a run ends. It declares the show's command-line options.

#include "core/application.h"
#include "core/errorreporter.h"
#include "core/except.h"
#include "core/getopt.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Writes all of text to standard output, looping over partial writes. On a write error it stops
// silently instead of throwing.
void out(const std::string &text) {
  const char *p = text.data();
  std::size_t left = text.size();
  while (left) {
    ssize_t n = ::write(1, p, left);
    if (n <= 0)
      return;
    p += n;
    left -= n;
  }
}

// An unset variable reads as the empty mode, which the tests use for the plain run that ends on
// the first tick.
std::string mode() {
  const char *m = std::getenv("APP_PROBE_MODE");
  return m ? m : "";
}

class Reporter : public Kvt::Debug::ErrorReporter {
public:
  // answer is what report_uncaught_exception returns. The tests expect true to replace the
  // standard report and false to have it printed as well.
  explicit Reporter(bool a) : answer(a) {}
  bool report_uncaught_exception(const std::exception &error) override {
    out(std::string("reported: ") + error.what() + "\n");
    return answer;
  }

private:
  bool answer;
};

// A type not derived from std::exception, so the report can show only its type name.
struct Custom {};

// Constructed during main only to check that a second Starter is refused with a logic_error;
// create_app is not reached.
class ExtraStarter : public Kvt::Application::Starter {
public:
  Kvt::Application *create_app(int, char **) override { return nullptr; }
};

// Constructed during main while Probe exists, to check that a second application is refused.
class Other : public Kvt::Application {
public:
  Other() : Application("other") {}
};

class Probe : public Kvt::RegisteredApplication<Probe> {
public:
  // Options are declared and parsed before any mode acts, so help and option errors end the run
  // first.
  Probe(int argc, char **argv) {
    getopt.add_option('f', "fullscreen", fullscreen, Kvt::GetOpt::OPTIONAL_ARG)
        .set_help("Start in fullscreen mode", "SIZE")
        .bind_seen_count(fullscreen_seen);
    getopt.add_option('w', "windowed", windowed, Kvt::GetOpt::OPTIONAL_ARG)
        .set_help("Start in windowed mode without delay", "SIZE")
        .bind_seen_count(windowed_seen);
    getopt.add_option(0, "no-music", no_music, Kvt::GetOpt::NO_ARG).set_help("Disable music playback");
    getopt.add_option(0, "fps", fps, Kvt::GetOpt::REQUIRED_ARG).set_help("Run at NUM fps", "NUM");
    getopt.add_option(0, "no-vsync", no_vsync, Kvt::GetOpt::NO_ARG).set_help("Disable vertical sync");
    getopt(argc, argv);
    if (fullscreen_seen && windowed_seen)
      throw Kvt::usage_error("--fullscreen and --windowed are exclusive");

    // The reporters are static so they outlive the constructor and are still current when main
    // later throws.
    if (mode() == "reporter-true") {
      static Reporter reporter(true);
    } else if (mode() == "reporter-false") {
      static Reporter reporter(false);
    } else if (mode() == "throw-ctor") {
      throw std::logic_error("constructor failed");
    } else if (mode() == "info") {
      out("name: " + get_name() + "\n");
      out(std::string("command: ") + get_startup_command() + "\n");
      // Each argument is printed as its bytes in two lowercase hex digits, so a test can compare
      // arguments byte for byte whatever they contain.
      for (int i = 0; i < argc; ++i) {
        out("arg:");
        for (const char *c = argv[i]; *c; ++c) {
          static const char hex[] = "0123456789abcdef";
          unsigned char b = *c;
          out(std::string(" ") + hex[b >> 4] + hex[b & 15]);
        }
        out("\n");
      }
      out(std::string("argv[argc] is ") + (argv[argc] ? "set" : "null") + "\n");
    } else if (mode() == "signal") {
      catch_signal(SIGUSR1);
    }
  }

  ~Probe() override { out("deleted\n"); }

  int main() override {
    const std::string m = mode();
    // These exceptions escape main after the object is complete, so the tests expect "deleted" to
    // follow.
    if (m == "throw-main" || m == "reporter-true" || m == "reporter-false")
      throw std::runtime_error("boom");
    if (m == "throw-custom")
      throw Custom();
    if (m == "second-starter")
      ExtraStarter extra;
    if (m == "second-app")
      Other other;
    if (m == "second-startup")
      set_startup_info("again", nullptr);
    if (m == "exit-early") {
      // Dropped: the loop clears the request when it starts.
      exit(5);
    }
    // The base main runs the tick loop until exit is called.
    return Application::main();
  }

  void tick() override {
    ++ticks;
    out("tick " + std::to_string(ticks) + "\n");
    const std::string m = mode();
    // The first tick raises SIGUSR1, and sighandler then exits with 7. A second tick, which would
    // exit with 9, happens only if the signal never reaches the handler.
    if (m == "signal") {
      if (ticks == 1)
        std::raise(SIGUSR1);
      else
        exit(9);
    } else if (m == "sigpipe") {
      // Writing to a pipe without a reader fails instead of killing us.
      int fds[2];
      if (pipe(fds) == 0) {
        close(fds[0]);
        bool failed = ::write(fds[1], "x", 1) < 0 && errno == EPIPE;
        close(fds[1]);
        out(failed ? "EPIPE\n" : "written\n");
      }
      exit(0);
    } else if (m == "tick-throw") {
      throw std::out_of_range("tick failed");
    } else if (ticks == 1 && m != "exit-early") {
      exit(3);
    } else if (ticks > 1) {
      exit(4);
    }
  }

  void sighandler(int signal) override {
    if (signal == SIGUSR1)
      exit(7);
  }

private:
  Kvt::GetOpt getopt;
  std::string fullscreen, windowed;
  // How often each option was given, counted by getopt. Both being nonzero is a usage error.
  unsigned fullscreen_seen = 0, windowed_seen = 0;
  bool no_music = false, no_vsync = false;
  float fps = 0;
  int ticks = 0;
};

} // namespace
