#include "demo/tavunkiruroz2app.h"

#include "demo/driverprimer.h"
#include "demo/tavunkiruroz2.h"

TavunkiRuroz2App::TavunkiRuroz2App(int argc, char **argv) : Launcher<TavunkiRuroz2App>(argc, argv) {
  prime_gl_driver();
}

Demo *TavunkiRuroz2App::create_demo() { return new TavunkiRuroz2(get_window(), get_gl_context(), resources); }
