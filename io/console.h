#ifndef KVT_IO_CONSOLE_H
#define KVT_IO_CONSOLE_H

#include "io/eventobject.h"

namespace Kvt {
namespace IO {

// One of the three standard streams of the process.
class Console : public EventObject {
public:
  enum Stream : int { STANDARD_INPUT = 0, STANDARD_OUTPUT = 1, STANDARD_ERROR = 2 };

  // The process-wide console for s. The three exist from before the first
  // static initialiser of any file that includes this header until after its
  // last static destructor.
  static Console &instance(Stream s);

  void set_block(bool block) override;
  void set_inherit(bool inherit) override;
  unsigned write(const char *data, unsigned size) override;
  unsigned read(char *buffer, unsigned size) override;
  const Handle &get_handle(Mode m) override;
  const Handle &get_event_handle() override { return handle; }

  // Terminal echo of the input console; failures are ignored.
  void set_local_echo(bool on);
  // Line-by-line (canonical) input of the input console. Throws
  // Kvt::system_error "GetConsoleMode" when the input is no terminal.
  void set_line_buffer(bool on);
  // The size of the terminal that the output goes to. Throws
  // Kvt::system_error "GetConsoleScreenBufferInfo" when there is none.
  void get_size(unsigned &rows, unsigned &columns);
  // Makes other's handle the process's standard handle for this stream.
  void redirect(Base &other);

  // Keeps the consoles alive while a file that includes this header has
  // static objects that may use them.
  class Init {
  public:
    Init();
    ~Init();
  };

private:
  explicit Console(Stream s);
  ~Console() override;

  Stream stream;
  Handle handle;
};

// The system's standard descriptor for a console stream; any other value
// throws std::invalid_argument("stream_to_sys").
int stream_to_sys(Console::Stream s);

// The standard streams.
extern Console &console_input;
extern Console &console_output;
extern Console &console_error;

namespace {
const Console::Init console_init;
} // namespace

} // namespace IO
} // namespace Kvt

#endif
