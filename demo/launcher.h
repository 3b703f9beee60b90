#ifndef KVT_DEMO_LAUNCHER_H
#define KVT_DEMO_LAUNCHER_H

#include "core/application.h"
#include "demo/launcherbase.h"

// The launcher as the program's application: App derives Launcher<App>,
// supplies the collection and the show, and is registered as the one
// application of the program.
template <typename App>
class Launcher : public Kvt::RegisteredApplication<App>, public LauncherBase {
protected:
  Launcher(int argc, char **argv) : Kvt::RegisteredApplication<App>(std::string()), LauncherBase(argc, argv) {}

public:
  int main() override {
    // However the loop ends, the show and the countdown screen go before the
    // collection that the derived application destroys first.
    try {
      LauncherBase::start();
      int code = Kvt::Application::main();
      tear_down();
      return code;
    } catch (...) {
      tear_down();
      throw;
    }
  }

  void tick() override { LauncherBase::tick(); }

  void exit(int code) override { Kvt::Application::exit(code); }
};

#endif
