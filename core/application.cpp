#include "core/application.h"

namespace Kvt {

// Plain pointers, so that they are set before any dynamic initialiser runs.
const char *Application::startup_command = nullptr;
void *Application::platform_data = nullptr;

std::string &Application::app_name() {
  // Function-local, so that it exists before the first application object,
  // whichever static initialiser constructs one.
  static std::string name;
  return name;
}

const std::string &Application::get_name() { return app_name(); }

const char *Application::get_startup_command() { return startup_command; }

void *Application::get_data() { return platform_data; }

} // namespace Kvt
