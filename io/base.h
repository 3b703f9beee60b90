#ifndef KVT_IO_BASE_H
#define KVT_IO_BASE_H

#include "core/noncopyable.h"
#include "io/handle.h"

#include <sigc++/signal.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace Kvt {

class Mutex;

namespace IO {

// Access mode bits of a stream; a stream's mode is their union.
enum Mode : unsigned {
  READ = 1,
  WRITE = 2,
  READ_WRITE = 3,
  // Every write goes to the end of the file.
  APPEND = 4,
  // Recorded in the mode; operations still wait.
  NON_BLOCKING = 8,
  // The handle is inherited by child processes.
  INHERITABLE = 0x10
};

inline Mode operator|(Mode a, Mode b) { return Mode(unsigned(a) | unsigned(b)); }
inline Mode operator&(Mode a, Mode b) { return Mode(unsigned(a) & unsigned(b)); }
inline Mode operator~(Mode a) { return Mode(~unsigned(a)); }
inline Mode &operator|=(Mode &a, Mode b) { return a = a | b; }
inline Mode &operator&=(Mode &a, Mode b) { return a = a & b; }

// The origin of a seek. Any other value is rejected by every seek.
enum SeekType : int { FROM_START = 0, FROM_CURRENT = 1, FROM_END = 2 };

// A signed 64-bit byte offset or position.
typedef std::int64_t SeekOffset;

// Readiness bits of an event object.
enum PollEvent : unsigned { INPUT_READY = 1, END_OF_STREAM = 0x10 };

// The abstract byte stream. Transfers return counts (0 at the end of the
// data, -1 from get); reaching the end sets the end-of-file flag and emits
// signal_end_of_file once per transition; errors are exceptions.
class Base : private NonCopyable {
public:
  // Emitted when the stream first reaches its end.
  sigc::signal<void> signal_end_of_file;
  // Emitted right before the stream moves (or closes), so that layers
  // stacked on it can write out or drop what they hold.
  sigc::signal<void> signal_flush_required;
  // Emitted while the stream is being destroyed; a handler may delete what
  // the stream used but must not call the dying stream.
  sigc::signal<void> signal_deleted;

  // Holds a stream's lock for its own lifetime. The lock is made on first
  // use and lives as long as the stream.
  class Synchronize : private NonCopyable {
  public:
    explicit Synchronize(Base &stream);
    ~Synchronize();

  private:
    Mutex &lock_;
  };

  virtual ~Base();

  virtual void set_block(bool block) = 0;
  virtual void set_inherit(bool inherit) = 0;
  // Returns the number of bytes accepted.
  virtual unsigned write(const char *data, unsigned size) = 0;
  // Returns the number of bytes delivered; 0 at the end of the data.
  virtual unsigned read(char *buffer, unsigned size) = 0;
  virtual unsigned put(char c);
  // Reads up to a newline, which is consumed and not stored. A last line
  // without a newline is returned with true; the call after it returns false.
  virtual bool getline(std::string &line);
  // The next byte (0 to 255), or -1 when there is none.
  virtual int get();
  virtual const Handle &get_handle(Mode mode) = 0;

  Mode get_mode() const { return mode; }
  bool eof() const { return eof_flag; }

protected:
  Base();

  // Throws invalid_access(m) when the mode shares no bit with m.
  void check_access(Mode m) const;
  // Sets the end-of-file flag and emits signal_end_of_file, once.
  void set_eof();

  Mode mode = READ;
  bool eof_flag = false;

private:
  Mutex &get_lock();

  // Made on first use by Synchronize; only slices take it.
  std::atomic<Mutex *> lock_{nullptr};
};

} // namespace IO
} // namespace Kvt

#endif
