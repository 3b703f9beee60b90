#include "demo/tavunkiruroz2app.h"

#include "demo/driverprimer.h"
#include "demo/tavunkiruroz2.h"
#include "io/console.h"
#include "io/except.h"
#include "io/print.h"

#include <exception>

TavunkiRuroz2App::TavunkiRuroz2App(int argc, char **argv) try : Launcher<TavunkiRuroz2App>(argc, argv) {
  prime_gl_driver();
} catch (const Kvt::IO::file_not_found &e) {
  // Data not found where the program was started is what a newcomer meets
  // first, often from a terminal, where a dialog alone would leave nothing
  // to read: it is said there too. The error then goes on to the dialog.
  try {
    Kvt::IO::print(Kvt::IO::console_error, "%s: %s\n", get_name(), e.what());
  } catch (const std::exception &) {
  }
}

Demo *TavunkiRuroz2App::create_demo() { return new TavunkiRuroz2(get_window(), get_gl_context(), resources); }
