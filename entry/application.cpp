#include "core/application.h"

#include "core/demangle.h"
#include "core/errorreporter.h"
#include "core/except.h"
#include "fs/dir.h"
#include "fs/path.h"
#include "fs/utils.h"
#include "io/console.h"
#include "io/print.h"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

namespace Kvt {

namespace {

// Plain pointers, so that they are set before any dynamic initialiser runs:
// a starter registers itself during static initialisation.
Application::Starter *registered_starter = nullptr;
std::atomic<Application *> current_app{nullptr};

const char no_app_message[] = "Application::run called with no RegisteredApplication class!\n";
const char uncaught_message[] = "An uncaught exception occurred.\n";

// The console report of an uncaught exception. The report is the last word
// on the failure, so a console that can't be written to (closed, or a
// closed pipe) must not keep the exit code from being returned.
void write_report(const std::string &type, const char *what) {
  try {
    IO::console_error.write(uncaught_message, sizeof uncaught_message - 1);
    IO::print(IO::console_error, "  type:   %s\n", type);
    if (what)
      IO::print(IO::console_error, "  what(): %s\n", what);
  } catch (const std::exception &) {
  }
}

// Deletes the current application after a failure. The pointer is cleared
// first so that a signal arriving during the deletion finds no application.
void delete_current() {
  if (Application *app = current_app.exchange(nullptr))
    delete app;
}

} // namespace

Application::Starter::Starter() {
  if (registered_starter)
    throw std::logic_error("Can't create more than one Starter instance");
  registered_starter = this;
}

Application::Application(const std::string &name) : done(false), exit_code(0) {
  if (current_app.load())
    throw std::logic_error("instance already exists");
  if (!name.empty())
    app_name() = name;
  else if (startup_command && *startup_command)
    app_name() = FS::basename(FS::Path(startup_command));
}

Application::~Application() = default;

int Application::main() {
  done = false;
  do
    tick();
  while (!done);
  return exit_code;
}

void Application::tick() {}

void Application::sighandler(int) {}

void Application::exit(int code) {
  exit_code = code;
  done = true;
}

void Application::dispatch_signal(int signal) {
  if (Application *app = current_app.load())
    app->sighandler(signal);
}

int Application::run(int argc, char **argv, void *data, void (*prepare)(void *data)) {
  if (!registered_starter) {
    try {
      IO::console_error.write(no_app_message, sizeof no_app_message - 1);
    } catch (const std::exception &) {
    }
    return 126;
  }

  try {
    // A process may be started without even its own name.
    set_startup_info(argc > 0 && argv[0] ? argv[0] : "", data);

    try {
      current_app = registered_starter->create_app(argc, argv);
    } catch (const usage_error &e) {
      IO::print(IO::console_error, "%s\n%s\n", e.what(), e.help().c_str());
      return 1;
    }

    if (prepare)
      prepare(data);

    int result = current_app.load()->main();

    Application *app = current_app.exchange(nullptr);
    delete app;
    return result;
  } catch (const std::exception &e) {
    Debug::ErrorReporter *reporter = Debug::ErrorReporter::get_current();
    if (!reporter || !reporter->report_uncaught_exception(e))
      write_report(Debug::demangle(typeid(e).name()), e.what());
    delete_current();
    return 124;
  } catch (const abi::__forced_unwind &) {
    throw;
  } catch (...) {
    // Not a std::exception: there is no message, but the type is known.
    const std::type_info *type = abi::__cxa_current_exception_type();
    write_report(type ? Debug::demangle(type->name()) : std::string("unknown"), nullptr);
    delete_current();
    return 124;
  }
}

void Application::set_startup_info(const char *argv0, void *data) {
  if (startup_command)
    throw std::logic_error("startup info already set");

  static FS::Path exe;
  const std::string name = argv0 ? argv0 : "";
  if (name.empty()) {
    // Without a name to look up, the system's record of the executable is
    // the only answer.
    exe = FS::Path(get_executable_path());
  } else {
    // A name without a directory was found on the search path, if there is
    // one; anything else is relative to the current directory.
    if (name.find('/') == std::string::npos && std::getenv("PATH"))
      exe = FS::path_lookup(name);
    if (exe.empty())
      exe = FS::realpath(FS::Path(name));
  }

  startup_command = exe.str().c_str();
  platform_data = data;
}

} // namespace Kvt
