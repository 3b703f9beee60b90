/*
 * Provides the POSIX side of Console. It maps the three streams to the standard descriptors and
 * uses termios and ioctl on the console's handle for echo, canonical input and window size.
 * redirect uses dup2 to copy another stream's descriptor onto this stream's standard descriptor.
 */
#include "io/console.h"

#include "core/except.h"

#include <cerrno>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace Kvt {
namespace IO {

int stream_to_sys(Console::Stream s) {
  switch (s) {
  case Console::STANDARD_INPUT:
    return STDIN_FILENO;
  case Console::STANDARD_OUTPUT:
    return STDOUT_FILENO;
  case Console::STANDARD_ERROR:
    return STDERR_FILENO;
  }
  // A value cast outside the three enumerators falls past the switch to this throw.
  throw std::invalid_argument("stream_to_sys");
}

void Console::set_local_echo(bool on) {
  check_access(READ);
  termios t;
  if (::tcgetattr(*handle, &t) != 0)
    return;
  if (on)
    t.c_lflag |= ECHO;
  else
    t.c_lflag &= ~tcflag_t(ECHO);
  ::tcsetattr(*handle, TCSANOW, &t);
}

void Console::set_line_buffer(bool on) {
  check_access(READ);
  termios t;
  if (::tcgetattr(*handle, &t) != 0)
    throw system_error("GetConsoleMode", errno);
  if (on)
    t.c_lflag |= ICANON;
  else
    t.c_lflag &= ~tcflag_t(ICANON);
  if (::tcsetattr(*handle, TCSANOW, &t) != 0)
    throw system_error("SetConsoleMode", errno);
}

void Console::get_size(unsigned &rows, unsigned &columns) {
  check_access(WRITE);
  winsize ws;
  // TIOCGWINSZ fails when the output is not a terminal, for example when it goes to a file.
  if (::ioctl(*handle, TIOCGWINSZ, &ws) != 0)
    throw system_error("GetConsoleScreenBufferInfo", errno);
  rows = ws.ws_row;
  columns = ws.ws_col;
}

void Console::redirect(Base &other) {
  // The other stream is asked for a handle in this console's mode, so its own access check must
  // allow that direction.
  const Handle &h = other.get_handle(mode);
  int r;
  do
    r = ::dup2(*h, stream_to_sys(stream));
  while (r < 0 && errno == EINTR);
}

} // namespace IO
} // namespace Kvt
