#ifndef KVT_TESTS_IO_TESTSTREAMS_H
#define KVT_TESTS_IO_TESTSTREAMS_H

#include "io/seekable.h"
#include "tests/common/scratchfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace KvtTest {

// A stream over a string: reads deliver at most read_chunk bytes per call,
// writes accept at most write_chunk bytes per call (0: none at all).
class StringStream : public Kvt::IO::Base {
public:
  explicit StringStream(const std::string &data = std::string(), Kvt::IO::Mode m = Kvt::IO::READ_WRITE)
      : data(data) {
    mode = m;
  }
  void set_block(bool) override {}
  void set_inherit(bool) override {}
  unsigned write(const char *d, unsigned size) override {
    check_access(Kvt::IO::WRITE);
    ++writes;
    unsigned n = std::min(size, write_chunk);
    written.append(d, n);
    return n;
  }
  unsigned read(char *buffer, unsigned size) override {
    check_access(Kvt::IO::READ);
    ++reads;
    if (size == 0)
      return 0;
    if (pos == data.size()) {
      set_eof();
      return 0;
    }
    unsigned n = unsigned(std::min<std::size_t>({size, read_chunk, data.size() - pos}));
    data.copy(buffer, n, pos);
    pos += n;
    return n;
  }
  const Kvt::IO::Handle &get_handle(Kvt::IO::Mode) override { return handle; }

  std::string data;
  std::size_t pos = 0;
  unsigned read_chunk = ~0u;
  unsigned write_chunk = ~0u;
  std::string written;
  int reads = 0;
  int writes = 0;
  Kvt::IO::Handle handle;
};

// Every byte from the position to the end, taken one get() at a time.
inline std::string get_all(Kvt::IO::Base &stream) {
  std::string all;
  int c;
  while ((c = stream.get()) != -1)
    all += char(c);
  return all;
}

// An operation and the message of the std::logic_error it must throw.
struct LogicErrorCase {
  std::function<void()> op;
  const char *message;
};

// Checks that every operation throws a std::logic_error with its message.
inline void expect_logic_errors(std::initializer_list<LogicErrorCase> cases) {
  for (const LogicErrorCase &c : cases) {
    try {
      c.op();
      ADD_FAILURE() << c.message;
    } catch (const std::logic_error &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Runs a python3 script with input on its standard input; returns its output.
inline std::string python(const std::string &script, const std::string &input) {
  TempDir dir;
  write_file(dir.file("in"), input);
  write_file(dir.file("script.py"), script);
  std::string cmd = "timeout 60 python3 '" + dir.file("script.py") + "' < '" + dir.file("in") + "' > '" +
                    dir.file("out") + "'";
  if (std::system(cmd.c_str()) != 0)
    throw std::runtime_error("python3 failed: " + script);
  return read_file(dir.file("out"));
}

// Bytes that compress, but not trivially.
inline std::string sample_text(std::size_t size, unsigned seed = 1) {
  static const char *words[] = {"texture ", "mesh ", "pipeline ", "shader ", "\n", "beat ", "0123 ", "\xe4\xf6 "};
  std::string s;
  unsigned x = seed;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % 8];
  }
  s.resize(size);
  return s;
}

} // namespace KvtTest

#endif
