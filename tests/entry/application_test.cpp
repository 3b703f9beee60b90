/*
 * Runs the entry test programs as child processes with a chosen argument vector, environment,
 * working directory and error stream, and checks what each prints and how it exits. Exit code 126
 * means no registered class, 1 means help or a usage error, 124 means an uncaught exception, and
 * other codes come from the tick loop. run is the single path for every child: it forks, execs,
 * drains both pipes under a deadline and reaps the child. Other tests check the reporter stack,
 * ScopedAssignment and an application's default main inside this process. A last test checks the
 * leak checker's exit over thread-local data in a sanitizer build.
 */
#include "core/application.h"
#include "core/errorreporter.h"
#include "core/scopedassignment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace {

const std::string bin_dir = KVT_TEST_BINARY_DIR;
const std::string probe = bin_dir + "/app_probe";
const std::string none = bin_dir + "/app_none";
const std::string prepared = bin_dir + "/app_prepare";

// out and err hold everything the program wrote to descriptors 1 and 2.
struct Result {
  int code = -1; // exit code, or -1 when the program did not exit normally
  std::string out, err;
};

// Runs path with the given argv (argv[0] included; empty for argc 0) and the
// environment of this process changed by env (an empty value removes the
// variable). Kills the program when it outlives a deadline.
Result run(const std::string &path, const std::vector<std::string> &args,
           const std::map<std::string, std::string> &env = {}, const std::string &dir = std::string(),
           bool close_err = false) {
  // Inherited entries whose name appears in env are dropped here, so a variable mapped to an empty
  // value ends up absent rather than set to empty.
  std::vector<std::string> env_text;
  for (char **e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!env.count(name))
      env_text.push_back(entry);
  }
  for (auto &kv : env)
    if (!kv.second.empty())
      env_text.push_back(kv.first + "=" + kv.second);

  // Both vectors point into args and env_text, which stay alive until execve. Each ends with the
  // null pointer execve expects, so an empty args gives an argv holding only that null.
  std::vector<char *> argv, envp;
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string &e : env_text)
    envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // The pipes are close-on-exec, so the child's own copies of the pipe ends vanish at exec. The
  // copies dup2 makes on 1 and 2 lack that flag and survive, so end of file comes only when the
  // program closes them.
  if (pipe2(out_pipe, O_CLOEXEC) < 0 || pipe2(err_pipe, O_CLOEXEC) < 0)
    throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // With close_err the program starts with no descriptor 2 at all.
    if (close_err)
      close(2);
    if (!dir.empty() && chdir(dir.c_str()) < 0)
      _exit(200);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(201);
  }
  // The parent must close its write ends, or its reads would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);

  Result result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string *texts[2] = {&result.out, &result.err};
  int open_fds = 2;
  bool killed = false;
  // Reads both pipes until each reaches end of file, so a program that fills one pipe while the
  // other sits idle never blocks on a full pipe.
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Once the 60-second deadline passes, the child is killed and whatever output arrived so far
    // is kept.
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    // A failed poll, such as one interrupted by a signal, is retried with the time that is left.
    if (poll(fds, 2, static_cast<int>(left.count())) < 0)
      continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents)
        continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, n);
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  // Pipes still open after a kill are closed here.
  for (auto &f : fds)
    if (f.fd >= 0)
      close(f.fd);
  int status = 0;
  // The child is reaped in every case, including after a kill. A killed or signalled child leaves
  // code at -1.
  waitpid(pid, &status, 0);
  if (!killed && WIFEXITED(status))
    result.code = WEXITSTATUS(status);
  return result;
}

// Resolves symbolic links and dot components into the physical path, falling back to dir unchanged
// when that fails.
std::string physical(const std::string &dir) {
  char buffer[PATH_MAX];
  return realpath(dir.c_str(), buffer) ? buffer : dir;
}

// The one-line usage printed after a usage error, following the program name.
const char show_usage[] =
    " [--help] [-f|--fullscreen[=SIZE]] [-w|--windowed[=SIZE]] [--no-music] [--fps=NUM] [--no-vsync]\n";

TEST(ApplicationRun, NoRegisteredClass) {
  Result r = run(none, {"app_none", "--help"});
  // Even with --help given, the missing class is reported and the run exits with 126.
  EXPECT_EQ(r.code, 126);
  EXPECT_EQ(r.err, "Application::run called with no RegisteredApplication class!\n");
  EXPECT_EQ(r.out, "");
}

TEST(ApplicationRun, HelpRequest) {
  Result r = run(probe, {"demo", "--help"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Help for demo:\n"
                   "\n"
                   "Usage:\n"
                   "  demo [options]\n"
                   "\n"
                   "Options:\n"
                   "      --help               Displays this help\n"
                   "  -f, --fullscreen[=SIZE]  Start in fullscreen mode\n"
                   "  -w, --windowed[=SIZE]    Start in windowed mode without delay\n"
                   "      --no-music           Disable music playback\n"
                   "      --fps=NUM            Run at NUM fps\n"
                   "      --no-vsync           Disable vertical sync\n"
                   "\n");
  // No object was made, so none was deleted.
  EXPECT_EQ(r.out, "");
}

// Each bad option prints its message and then the one-line usage with the given argv[0]. It exits
// with 1 and writes nothing to standard output.
TEST(ApplicationRun, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"demo", "--bogus"}, "Unknown option --bogus"},
      {{"demo", "-x"}, "Unknown option -x"},
      {{"demo", "--fps"}, "--fps requires an argument"},
      {{"demo", "--fps=fast"}, "Invalid argument for --fps (conversion of 'fast' to floating-point)"},
      {{"demo", "--no-music=yes"}, "--no-music takes no argument"},
  };
  for (const Case &c : cases) {
    Result r = run(probe, c.args);
    EXPECT_EQ(r.code, 1) << c.args[1];
    EXPECT_EQ(r.err, std::string(c.message) + "\nUsage: demo" + show_usage) << c.args[1];
    EXPECT_EQ(r.out, "") << c.args[1];
  }
}

// A usage_error thrown by the constructor itself after parsing prints its message and an empty
// line, but no usage line.
TEST(ApplicationRun, UsageErrorWithoutHelpText) {
  Result r = run(probe, {"demo", "-f", "--windowed=640x480"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "--fullscreen and --windowed are exclusive\n\n");
  EXPECT_EQ(r.out, "");
}

// Every uncaught exception exits with 124. The object is deleted whenever its constructor had
// finished, and the standard report goes to the error stream unless the current reporter returns
// true.
TEST(ApplicationRun, UncaughtExceptions) {
  struct Case {
    const char *mode;
    int code;
    const char *out;
    const char *err;
  } cases[] = {
      {"throw-main", 124, "deleted\n",
       "An uncaught exception occurred.\n  type:   std::runtime_error\n  what(): boom\n"},
      {"reporter-true", 124, "reported: boom\ndeleted\n", ""},
      {"reporter-false", 124, "reported: boom\ndeleted\n",
       "An uncaught exception occurred.\n  type:   std::runtime_error\n  what(): boom\n"},
      {"tick-throw", 124, "tick 1\ndeleted\n",
       "An uncaught exception occurred.\n  type:   std::out_of_range\n  what(): tick failed\n"},
      // The constructor failed: there is no object to delete.
      {"throw-ctor", 124, "",
       "An uncaught exception occurred.\n  type:   std::logic_error\n  what(): constructor failed\n"},
      {"second-starter", 124, "deleted\n",
       "An uncaught exception occurred.\n  type:   std::logic_error\n"
       "  what(): Can't create more than one Starter instance\n"},
      {"second-app", 124, "deleted\n",
       "An uncaught exception occurred.\n  type:   std::logic_error\n  what(): instance already exists\n"},
      {"second-startup", 124, "deleted\n",
       "An uncaught exception occurred.\n  type:   std::logic_error\n  what(): startup info already set\n"},
      {"throw-custom", 124, "deleted\n", "An uncaught exception occurred.\n  type:   (anonymous namespace)::Custom\n"},
  };
  // For a type not derived from std::exception, the report gives only the type name, with no
  // what() line.
  for (const Case &c : cases) {
    Result r = run(probe, {"demo"}, {{"APP_PROBE_MODE", c.mode}});
    EXPECT_EQ(r.code, c.code) << c.mode;
    EXPECT_EQ(r.out, c.out) << c.mode;
    EXPECT_EQ(r.err, c.err) << c.mode;
  }
}

TEST(ApplicationRun, ReportWithoutAConsole) {
  // The error console is closed: the report is lost, the exit code is not.
  Result r = run(probe, {"demo"}, {{"APP_PROBE_MODE", "throw-main"}}, std::string(), true);
  EXPECT_EQ(r.code, 124);
  EXPECT_EQ(r.out, "deleted\n");
  // Without a console, the missing-class run still exits with 126.
  r = run(none, {"app_none"}, {}, std::string(), true);
  EXPECT_EQ(r.code, 126);
}

TEST(ApplicationRun, MainLoop) {
  struct Case {
    const char *mode;
    int code;
    const char *out;
  } cases[] = {
      {"", 3, "tick 1\ndeleted\n"},
      // A request to exit before the loop starts is dropped.
      {"exit-early", 4, "tick 1\ntick 2\ndeleted\n"},
      // The signal reaches sighandler, which ends the loop with 7.
      {"signal", 7, "tick 1\ndeleted\n"},
      {"sigpipe", 0, "tick 1\nEPIPE\ndeleted\n"},
  };
  for (const Case &c : cases) {
    // The same valid options are parsed before every mode, so each case also checks that they
    // cause no usage error.
    Result r = run(probe, {"demo", "--no-music", "-f800x600"}, {{"APP_PROBE_MODE", c.mode}});
    EXPECT_EQ(r.code, c.code) << c.mode;
    EXPECT_EQ(r.out, c.out) << c.mode;
    EXPECT_EQ(r.err, "") << c.mode;
  }
}

TEST(ApplicationRun, PreparationHook) {
  // The object is constructed before the hook runs. The hook sees the name and the data pointer,
  // and tick still gets that pointer from get_data. An absolute argv[0] becomes the startup
  // command unchanged.
  Result r = run(prepared, {prepared});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "constructed\nprepare, name prepared, data given\ntick, data kept, command " + prepared +
                       "\ndeleted\n");
  EXPECT_EQ(r.err, "");

  // Without even a name the system's record of the executable serves.
  r = run(prepared, {"whatever"}, {{"APP_PREPARE_ARGC0", "1"}, {"PATH", ""}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "constructed\nprepare, name prepared, data given\ntick, data kept, command " +
                       physical(prepared) + "\ndeleted\n");

  // A throwing hook ends the run with 124 before any tick, yet the object already constructed is
  // still deleted.
  r = run(prepared, {"app_prepare"}, {{"APP_PREPARE_THROW", "1"}});
  EXPECT_EQ(r.code, 124);
  EXPECT_EQ(r.out, "constructed\nprepare, name prepared, data given\ndeleted\n");
  EXPECT_EQ(r.err, "An uncaught exception occurred.\n  type:   std::invalid_argument\n  what(): not prepared\n");
}

TEST(ApplicationRun, StartupCommandAndName) {
  // A hit on PATH keeps the directory as written in PATH. The other cases resolve to the physical
  // path.
  const std::string here = physical(bin_dir);
  struct Case {
    const char *name;
    std::string argv0;
    std::map<std::string, std::string> env;
    std::string command;
  } cases[] = {
      {"found on PATH", "app_probe", {{"PATH", "/nonexistent:" + bin_dir}}, bin_dir + "/app_probe"},
      {"empty PATH pieces", "app_probe", {{"PATH", "::" + bin_dir + ":"}}, bin_dir + "/app_probe"},
      {"not on PATH", "app_probe", {{"PATH", "/nonexistent"}}, here + "/app_probe"},
      {"no PATH at all", "app_probe", {{"PATH", ""}}, here + "/app_probe"},
      {"relative", "./app_probe", {}, here + "/app_probe"},
      {"relative with dots", "../entry/./app_probe", {}, physical(bin_dir + "/..") + "/entry/app_probe"},
      {"absolute", probe, {}, probe},
  };
  // Each case runs in bin_dir in info mode. The printed name is app_probe whatever form argv[0]
  // takes, and the run ends on tick 1 with 3.
  for (Case &c : cases) {
    c.env["APP_PROBE_MODE"] = "info";
    Result r = run(probe, {c.argv0}, c.env, bin_dir);
    EXPECT_EQ(r.code, 3) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, "name: app_probe\ncommand: " + c.command + "\narg:" +
                         [&] {
                           std::string hex;
                           for (unsigned char b : c.argv0) {
                             static const char digits[] = "0123456789abcdef";
                             hex += std::string(" ") + digits[b >> 4] + digits[b & 15];
                           }
                           return hex;
                         }() +
                         "\nargv[argc] is null\ntick 1\ndeleted\n")
        << c.name;
  }
}

TEST(ApplicationRun, NoArgumentsAtAll) {
  // An empty argument list and no PATH leave only the system's record of the executable for the
  // command.
  Result r = run(probe, {}, {{"APP_PROBE_MODE", "info"}, {"PATH", ""}}, bin_dir);
  EXPECT_EQ(r.code, 3) << r.err;
  // Recent kernels hand such a program one empty argument instead.
  const std::string empty_arg = "arg:\n";
  std::string::size_type at = r.out.find(empty_arg);
  if (at != std::string::npos)
    r.out.erase(at, empty_arg.size());
  EXPECT_EQ(r.out, "name: app_probe\ncommand: " + physical(probe) + "\nargv[argc] is null\ntick 1\ndeleted\n");
}

TEST(ApplicationRun, ArgumentsPassUnchanged) {
  // U+00E4, and U+1F600 beyond the 16-bit range.
  Result r = run(probe, {"demo", "\xc3\xa4", "\xf0\x9f\x98\x80"}, {{"APP_PROBE_MODE", "info"}}, bin_dir);
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.out.find("arg: c3 a4\narg: f0 9f 98 80\nargv[argc] is null\n"), std::string::npos) << r.out;
}

// Always answers true; only its place on the reporter stack matters here.
class Recorder : public Kvt::Debug::ErrorReporter {
public:
  bool report_uncaught_exception(const std::exception &) override { return true; }
};

// Each reporter becomes current when constructed and hands back to the previous one when
// destroyed, so here the current reporter is the innermost one still alive.
TEST(ErrorReporter, Stack) {
  EXPECT_EQ(Kvt::Debug::ErrorReporter::get_current(), nullptr);
  {
    Recorder first;
    EXPECT_EQ(Kvt::Debug::ErrorReporter::get_current(), &first);
    {
      Recorder second;
      EXPECT_EQ(Kvt::Debug::ErrorReporter::get_current(), &second);
    }
    EXPECT_EQ(Kvt::Debug::ErrorReporter::get_current(), &first);
  }
  EXPECT_EQ(Kvt::Debug::ErrorReporter::get_current(), nullptr);
}

TEST(ScopedAssignment, RestoresOnScopeExit) {
  std::string name = "outer";
  {
    Kvt::ScopedAssignment<std::string> a(name, "inner");
    EXPECT_EQ(name, "inner");
    {
      // The new value is accepted both as a string literal and as a std::string.
      Kvt::ScopedAssignment<std::string> b(name, std::string("innermost"));
      EXPECT_EQ(name, "innermost");
    }
    EXPECT_EQ(name, "inner");
  }
  EXPECT_EQ(name, "outer");

  int depth = 1;
  // The old value also comes back when the scope is left by an exception.
  try {
    Kvt::ScopedAssignment<int> d(depth, 2);
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error &) {
  }
  EXPECT_EQ(depth, 1);
}

// The same rules inside one process: the gtest main is the entry here.
class Named : public Kvt::Application {
public:
  explicit Named(const std::string &name) : Application(name) {}
  // Ends main with 11 on the second tick.
  void tick() override {
    if (++ticks == 2)
      exit(11);
  }
  int ticks = 0;
};

TEST(Application, DefaultMainAndName) {
  Named app("tool");
  EXPECT_EQ(Kvt::Application::get_name(), "tool");
  app.exit(99); // dropped by main
  // The loop runs until the exit on the second tick, so main returns 11 and not the 99 requested
  // before it.
  EXPECT_EQ(app.main(), 11);
  EXPECT_EQ(app.ticks, 2);
  // An application made directly, not through run, has no startup command.
  EXPECT_EQ(Kvt::Application::get_startup_command(), nullptr);
  // run here returns 126, the same code app_none exits with.
  EXPECT_EQ(Kvt::Application::run(0, nullptr), 126);
}

} // namespace

// A library's thread-local block that starts 16 bytes into a page, where the
// sanitizers' runtime of clang 14 guesses at a header that glibc no longer
// writes: with the build's default options, the leak check at exit still
// finishes, reports the block lost for real and not the one that only the
// thread-local data points at. With the guess back on, the check dies.
TEST(ProcessExit, LeakCheckOverThreadLocalDataAnywhere) {
#if defined(__SANITIZE_ADDRESS__)
  // Runs tls_probe on KVT_TLS_MODULE twice, once with the block where it falls and once with
  // steer.
  const std::string probe_path = bin_dir + "/tls_probe";
  for (bool steer : {false, true}) {
    SCOPED_TRACE(steer ? "block steered to page offset 16" : "block where it falls");
    std::vector<std::string> args = {probe_path, KVT_TLS_MODULE};
    if (steer)
      args.push_back("steer");
    Result r = run(probe_path, args);
    if (steer)
      ASSERT_NE(r.err.find("at page offset 16\n"), std::string::npos) << r.err;
    // The leak check must finish without a fatal error, report the 777-byte block and leave out
    // the 1000-byte one.
    EXPECT_EQ(r.err.find("fatal error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Direct leak of 777 byte(s) in 1 object(s)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("1000 byte(s)"), std::string::npos) << r.err;
    EXPECT_EQ(r.code, 1) << r.err; // the sanitizers' exit code for the leak
  }
  // The option is appended to any options the build already sets, so only the interception
  // changes. This run must then end in the checker's fatal error.
  const char *options = std::getenv("ASAN_OPTIONS");
  Result r = run(probe_path, {probe_path, KVT_TLS_MODULE, "steer"},
                 {{"ASAN_OPTIONS", std::string(options ? options : "") + ":intercept_tls_get_addr=1"}});
  EXPECT_NE(r.err.find("LeakSanitizer has encountered a fatal error"), std::string::npos) << r.err;
#else
  GTEST_SKIP() << "a build without the leak checker";
#endif
}
