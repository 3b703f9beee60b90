#include "io/base.h"

#include "core/mutex.h"
#include "io/except.h"

namespace Kvt {
namespace IO {

Base::Base() = default;

Base::~Base() {
  signal_deleted.emit();
  delete lock_.load();
}

unsigned Base::put(char c) { return write(&c, 1); }

bool Base::getline(std::string &line) {
  line.clear();
  if (eof_flag)
    return false;
  while (true) {
    int c = get();
    if (c == -1 || c == '\n')
      break;
    line += char(c);
    if (eof_flag)
      return true;
  }
  if (eof_flag)
    return !line.empty();
  return true;
}

int Base::get() {
  char c;
  if (read(&c, 1) == 0)
    return -1;
  return static_cast<unsigned char>(c);
}

void Base::check_access(Mode m) const {
  if (!(mode & m))
    throw invalid_access(m);
}

void Base::set_eof() {
  if (eof_flag)
    return;
  eof_flag = true;
  signal_end_of_file.emit();
}

Mutex &Base::get_lock() {
  Mutex *lock = lock_.load(std::memory_order_acquire);
  if (lock)
    return *lock;
  // Two threads may race to make the lock; the loser throws its copy away,
  // so the first synchronised use needs no outside ordering.
  Mutex *made = new Mutex;
  if (lock_.compare_exchange_strong(lock, made, std::memory_order_acq_rel))
    return *made;
  delete made;
  return *lock;
}

Base::Synchronize::Synchronize(Base &stream) : lock_(stream.get_lock()) { lock_.lock(); }

Base::Synchronize::~Synchronize() { lock_.unlock(); }

} // namespace IO
} // namespace Kvt
