#include "demo/tavunkiruroz2app.h"

#include "demo/tavunkiruroz2.h"

TavunkiRuroz2App::TavunkiRuroz2App(int argc, char **argv) : Launcher<TavunkiRuroz2App>(argc, argv) {}

Demo *TavunkiRuroz2App::create_demo() { return new TavunkiRuroz2(get_window(), get_gl_context(), resources); }
