#ifndef KVT_CORE_APPLICATION_H
#define KVT_CORE_APPLICATION_H

#include "core/noncopyable.h"

#include <atomic>
#include <string>

namespace Kvt {

// The base class of an application. A program defines one class T derived
// from RegisteredApplication<T>; the process entry calls run, which creates
// the object, runs its main loop, deletes it and turns the outcome into the
// process exit code.
//
// The class stands in two libraries. The start-up facts (name, startup
// command, platform data) are defined in the core library, since the
// file-system library's standard directories read them. Everything else -
// the process entry, run with its reports on the error console, the search
// for the startup command and the application object itself - is defined in
// the entry library (entry/), which stands above the stream and
// file-system libraries that it uses. A program that defines an application
// links the entry library.
class Application : private NonCopyable {
public:
  // Creates the program's one application object. Constructing a starter
  // registers it; a program may have only one.
  class Starter {
  protected:
    Starter();

  public:
    virtual ~Starter() = default;
    virtual Application *create_app(int argc, char **argv) = 0;
  };

protected:
  // An empty name makes the executable's file name the application's name.
  explicit Application(const std::string &name);

public:
  virtual ~Application();

  // The main loop: calls tick until exit is requested, then returns the
  // exit code. A request made before main starts is dropped.
  virtual int main();
  // One step of the main loop.
  virtual void tick();
  // Receives a signal routed here by catch_signal.
  virtual void sighandler(int signal);

  // Ends the main loop with the given code once the current tick returns.
  // Safe to call from a signal handler.
  void exit(int code);

  // Routes the signal with that number to sighandler of the current
  // application.
  void catch_signal(int signal);

  // Runs the registered application and returns the exit code: main's
  // result, 1 for a usage error, 124 for an uncaught exception and 126 when
  // no application class is registered. data is kept as the platform data;
  // prepare, when not null, is called with it before main.
  static int run(int argc, char **argv, void *data = nullptr, void (*prepare)(void *data) = nullptr);

  // Records the absolute path of the executable and the platform data; run
  // calls it once.
  static void set_startup_info(const char *argv0, void *data);

  static const std::string &get_name();
  // Null until the startup information has been set.
  static const char *get_startup_command();
  static void *get_data();

private:
  // The start-up facts, written by set_startup_info and the constructor.
  static std::string &app_name();
  static const char *startup_command;
  static void *platform_data;

  static void dispatch_signal(int signal);
  // The system's record of the running executable, for a process started
  // without even its own name; empty when unknown.
  static std::string get_executable_path();

protected:
  // Atomic so that exit can be called from a signal handler.
  std::atomic<bool> done;
  std::atomic<int> exit_code;
};

// Base of the program's application class T, which must have a constructor
// taking (int argc, char **argv). Deriving from it registers T's starter
// during static initialisation.
template <typename T>
class RegisteredApplication : public Application {
private:
  class Starter : public Application::Starter {
  public:
    Application *create_app(int argc, char **argv) override { return new T(argc, argv); }
  };

  static Starter starter;

protected:
  explicit RegisteredApplication(const std::string &name = std::string()) : Application(name) {
    // Naming the starter here makes every program that constructs T
    // instantiate it, and with it the registration.
    static_cast<void>(&starter);
  }

public:
  ~RegisteredApplication() override { static_cast<void>(&starter); }
};

template <typename T>
typename RegisteredApplication<T>::Starter RegisteredApplication<T>::starter;

} // namespace Kvt

#endif
