#include "io/console.h"

#include "io/sys.h"

#include <new>
#include <stdexcept>

namespace Kvt {
namespace IO {

namespace {

// The consoles live in static storage that is ready before any code runs,
// so the references below are bound at compile time and the objects are
// built by the first user, whichever static initialiser that is.
struct Storage {
  alignas(Console) unsigned char bytes[sizeof(Console)];
};
Storage storage[3];
unsigned init_count = 0;
bool constructed = false;

Console *slot(int s) { return reinterpret_cast<Console *>(storage[s].bytes); }

} // namespace

Console &console_input = *reinterpret_cast<Console *>(storage[0].bytes);
Console &console_output = *reinterpret_cast<Console *>(storage[1].bytes);
Console &console_error = *reinterpret_cast<Console *>(storage[2].bytes);

Console::Init::Init() {
  if (init_count++ == 0 && !constructed) {
    new (slot(STANDARD_INPUT)) Console(STANDARD_INPUT);
    new (slot(STANDARD_OUTPUT)) Console(STANDARD_OUTPUT);
    new (slot(STANDARD_ERROR)) Console(STANDARD_ERROR);
    constructed = true;
  }
}

Console::Init::~Init() {
  if (--init_count == 0 && constructed) {
    constructed = false;
    slot(STANDARD_ERROR)->~Console();
    slot(STANDARD_OUTPUT)->~Console();
    slot(STANDARD_INPUT)->~Console();
  }
}

Console &Console::instance(Stream s) {
  // Callers include this header and so hold an Init; this one only covers a
  // call made before any of them ran.
  static Init keep;
  if (s != STANDARD_INPUT && s != STANDARD_OUTPUT && s != STANDARD_ERROR)
    throw std::invalid_argument("Console::instance");
  return *slot(s);
}

Console::Console(Stream s) : stream(s) {
  mode = s == STANDARD_INPUT ? READ : WRITE;
  handle = stream_to_sys(s);
  if (s == STANDARD_INPUT)
    set_events(INPUT_READY);
}

// The standard handles belong to the process; they are never closed.
Console::~Console() = default;

void Console::set_block(bool block) { set_mode_bits(mode, NON_BLOCKING, !block); }

void Console::set_inherit(bool inherit) { set_mode_bits(mode, INHERITABLE, inherit); }

unsigned Console::read(char *buffer, unsigned size) {
  check_access(READ);
  unsigned n = size ? sys_read(handle, buffer, size) : 0;
  if (n == 0)
    set_eof();
  return n;
}

unsigned Console::write(const char *data, unsigned size) {
  check_access(WRITE);
  return sys_write(handle, data, size);
}

const Handle &Console::get_handle(Mode m) {
  check_access(m);
  return handle;
}

} // namespace IO
} // namespace Kvt
