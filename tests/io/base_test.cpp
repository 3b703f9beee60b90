/*
 * Exercises the behaviour that Kvt::IO::Base and EventObject provide for a stream that implements
 * only the block operations. Blocks serves a fixed string from read, setting end of file when a
 * read finds nothing left, and appends writes to a string. This lets getline, get and put be
 * checked against the base's defaults, along with the end-of-file signal, check_access, the
 * deleted signal and the Synchronize lock. Events logs which signals and on_event run when event
 * is called.
 */
#include "io/eventobject.h"
#include "io/except.h"
#include "io/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Kvt::IO;

namespace {

// A stream that only has the block operations, so that the defaults of the
// base run. It can also expose the protected helpers.
class Blocks : public Base {
public:
  // mode is the base's protected field; Blocks sets it directly since nothing else opens the
  // stream.
  explicit Blocks(const std::string &data, Mode m = READ) : data_(data) { mode = m; }
  void set_block(bool) override {}
  void set_inherit(bool) override {}
  unsigned write(const char *d, unsigned size) override {
    written.append(d, size);
    return size;
  }
  unsigned read(char *buffer, unsigned size) override {
    ++reads;
    // End of file is set only when a read finds no data left, so a short final read does not set
    // it by itself.
    if (pos_ == data_.size()) {
      set_eof();
      return 0;
    }
    // Copies the smaller of the request and the bytes left; for example, a request of 8 on
    // "ab\r\n" from position 0 returns 4.
    unsigned n = std::min<std::size_t>(size, data_.size() - pos_);
    data_.copy(buffer, n, pos_);
    pos_ += n;
    return n;
  }
  const Handle &get_handle(Mode) override { return handle_; }
  using Base::check_access;
  using Base::set_eof;

  std::string written;
  int reads = 0;

private:
  std::string data_;
  std::size_t pos_ = 0;
  Handle handle_;
};

// getline removes only the '\n', keeping '\r' and NUL bytes, and returns a last line without a
// newline. After the last line it returns false with an empty line, and it returns false again on
// a further call.
TEST(Base, DefaultGetline) {
  struct Case {
    const char *name;
    std::string data;
    std::vector<std::string> lines;
  } cases[] = {
      {"carriage return stays", std::string("ab\r\n", 4), {"ab\r"}},
      {"single byte", "x", {"x"}},
      {"empty lines", "\n\n", {"", ""}},
      {"last line without newline", "a\nbc", {"a", "bc"}},
      {"empty stream", "", {}},
      {"nul bytes", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case &c : cases) {
    Blocks s(c.data);
    std::string line;
    for (const std::string &want : c.lines) {
      ASSERT_TRUE(s.getline(line)) << c.name;
      EXPECT_EQ(line, want) << c.name;
    }
    EXPECT_FALSE(s.getline(line)) << c.name;
    EXPECT_EQ(line, "") << c.name;
    EXPECT_FALSE(s.getline(line)) << c.name;
  }
}

TEST(Base, DefaultGetAndPut) {
  Blocks s("\xfe", READ_WRITE);
  // get returns the byte as an unsigned value, 254 for 0xfe rather than a negative char, and -1
  // once no data is left.
  EXPECT_EQ(s.get(), 0xfe);
  EXPECT_EQ(s.get(), -1);
  EXPECT_TRUE(s.eof());
  EXPECT_EQ(s.put('z'), 1u);
  EXPECT_EQ(s.written, "z");
}

// The second set_eof finds the flag already set and does not emit the signal again.
TEST(Base, EndOfFileIsSignalledOncePerTransition) {
  Blocks s("");
  int count = 0;
  s.signal_end_of_file.connect([&] { ++count; });
  s.set_eof();
  s.set_eof();
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(s.eof());
}

// On a read-only stream, asking for READ_WRITE passes as well as READ; asking for WRITE alone
// throws invalid_access naming "write".
TEST(Base, CheckAccess) {
  Blocks ro("", READ);
  EXPECT_NO_THROW(ro.check_access(READ_WRITE));
  EXPECT_NO_THROW(ro.check_access(READ));
  try {
    ro.check_access(WRITE);
    ADD_FAILURE();
  } catch (const invalid_access &e) {
    EXPECT_STREQ(e.what(), "write");
  }
}

// The slot runs while s is being destroyed, before its scope ends.
TEST(Base, DeletedSignalRunsDuringDestruction) {
  bool deleted = false;
  {
    Blocks s("");
    s.signal_deleted.connect([&] { deleted = true; });
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);
}

// Four threads each take the lock twice, nested, 200 times. Any count other than 1 after the
// increment means two threads were inside at once. The nested lock must be reentrant, or the
// second Synchronize would wait for the first.
TEST(Base, SynchronizeExcludesOtherThreadsAndIsReentrant) {
  Blocks s("");
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        Base::Synchronize outer(s);
        Base::Synchronize inner(s);
        if (++inside != 1)
          overlap = true;
        --inside;
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_FALSE(overlap);
}

class Events : public EventObject {
public:
  void set_block(bool) override {}
  void set_inherit(bool) override {}
  unsigned write(const char *, unsigned) override { return 0; }
  unsigned read(char *, unsigned) override { return 0; }
  const Handle &get_handle(Mode) override { return h; }
  const Handle &get_event_handle() override { return h; }
  void on_event(unsigned e) override { log += "on" + std::to_string(e) + ";"; }
  using EventObject::set_events;
  std::string log;
  Handle h;
};

// set_events stores the mask and emits it; INPUT_READY | END_OF_STREAM is expected to be 0x11,
// which on_event logs as on17. event emits data_available, then end_of_file, then calls on_event
// with the raw mask, yet does not set the eof flag; a zero mask only reaches on_event.
TEST(EventObject, DispatchOrder) {
  Events e;
  e.signal_data_available.connect([&] { e.log += "data;"; });
  e.signal_end_of_file.connect([&] { e.log += "end;"; });
  unsigned seen = 0;
  e.signal_events_changed.connect([&](const unsigned &m) { seen = m; });
  e.set_events(INPUT_READY | END_OF_STREAM);
  EXPECT_EQ(seen, 0x11u);
  EXPECT_EQ(e.get_events(), 0x11u);
  e.event(INPUT_READY | END_OF_STREAM);
  EXPECT_EQ(e.log, "data;end;on17;");
  EXPECT_FALSE(e.eof());
  e.log.clear();
  e.event(0);
  EXPECT_EQ(e.log, "on0;");
}

} // namespace
