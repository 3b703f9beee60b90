#ifndef KVT_IO_HANDLE_H
#define KVT_IO_HANDLE_H

namespace Kvt {
namespace IO {

// A copyable value carrying one operating-system handle (a file descriptor
// here). Copies share the descriptor without duplicating it, and no Handle
// ever closes it: the stream that opened the descriptor closes it.
class Handle {
public:
  // The value that means "no handle".
  static const int NONE = -1;

  Handle() = default;
  explicit Handle(int fd) : fd_(fd) {}

  explicit operator bool() const { return fd_ != NONE; }

  // The descriptor, for the platform calls.
  int operator*() const { return fd_; }
  Handle &operator=(int fd) {
    fd_ = fd;
    return *this;
  }

private:
  int fd_ = NONE;
};

} // namespace IO
} // namespace Kvt

#endif
