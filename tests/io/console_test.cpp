/*
 * Tests the three console streams on the standard descriptors 0, 1 and 2 by putting pipes, pseudo
 * terminals and files in their place. FdSwap duplicates a replacement over a standard descriptor
 * for one scope and restores the saved copy afterwards. drain collects what a test wrote from the
 * other end of a pipe or terminal. The tests check that the console objects work during static
 * initialisation and map to the right descriptors and modes. They also check complete writes,
 * errors from closed pipes and non-terminals, terminal line and echo modes, redirection to a file
 * and mode bits.
 */
#include "io/console.h"

#include "core/except.h"
#include "io/except.h"
#include "io/file.h"
#include "teststreams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace Kvt::IO;

namespace {

// The tests below put pipes and terminals on the standard descriptors; they
// must not get descriptors 0 to 2 themselves when the runner closed those.
const bool standard_fds_open = [] {
  // F_GETFD fails on a closed descriptor, and open returns the lowest free number, so each closed
  // standard descriptor is filled with /dev/null in order; for example, if only 1 is closed, open
  // gets 1.
  for (int fd = 0; fd < 3; ++fd)
    if (fcntl(fd, F_GETFD) == -1)
      open("/dev/null", O_RDWR);
  return true;
}();

// Used by a static initialiser of this file, before main runs.
struct EarlyUser {
  Mode output_mode;
  bool same_object;
  // Built at namespace scope before main, so it reads console_output and console_error during
  // static initialisation; UsableFromStaticInitialisers checks what it recorded.
  EarlyUser()
      : output_mode(console_output.get_mode()),
        same_object(&Console::instance(Console::STANDARD_ERROR) == &console_error) {}
};
const EarlyUser early;

// Puts fd on a new descriptor for the lifetime of the object and then
// restores the original.
class FdSwap {
public:
  // dup saves the original descriptor before dup2 replaces it; the destructor puts the saved one
  // back and closes the copy.
  FdSwap(int target, int replacement) : target_(target), saved_(dup(target)) { dup2(replacement, target); }
  ~FdSwap() {
    dup2(saved_, target_);
    close(saved_);
  }

private:
  int target_, saved_;
};

// Reads from fd until it reports the end or the deadline passes.
std::string drain(int fd, std::chrono::seconds deadline, std::size_t want = ~std::size_t(0)) {
  auto stop = std::chrono::steady_clock::now() + deadline;
  std::string out;
  char buf[65536];
  while (out.size() < want && std::chrono::steady_clock::now() < stop) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0)
      continue;
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0)
      break;
    out.append(buf, std::size_t(n));
  }
  return out;
}

TEST(Console, UsableFromStaticInitialisers) {
  EXPECT_TRUE(standard_fds_open);
  EXPECT_EQ(early.output_mode, WRITE);
  EXPECT_TRUE(early.same_object);
}

TEST(Console, Instances) {
  // instance returns the same global objects, and only input is reported ready for events.
  // stream_to_sys maps a stream to its descriptor, such as STANDARD_ERROR to 2. An unknown stream
  // throws invalid_argument in both functions.
  EXPECT_EQ(&Console::instance(Console::STANDARD_INPUT), &console_input);
  EXPECT_EQ(&Console::instance(Console::STANDARD_OUTPUT), &console_output);
  EXPECT_EQ(console_input.get_mode(), READ);
  EXPECT_EQ(console_error.get_mode(), WRITE);
  EXPECT_EQ(console_input.get_events(), unsigned(INPUT_READY));
  EXPECT_EQ(console_output.get_events(), 0u);
  EXPECT_EQ(*console_error.get_event_handle(), 2);
  EXPECT_EQ(stream_to_sys(Console::STANDARD_ERROR), 2);
  try {
    stream_to_sys(Console::Stream(-1));
    ADD_FAILURE();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "stream_to_sys");
  }
  try {
    Console::instance(Console::Stream(3));
    ADD_FAILURE();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "Console::instance");
  }
}

TEST(Console, OutputThroughAPipeIsComplete) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Far more than a pipe holds, so the writes must wait for the reader.
  const std::string data = KvtTest::sample_text(3 << 20);
  std::string got;
  // The reader must run before writing starts, since the write waits whenever the pipe is full.
  std::thread reader([&] { got = drain(p[0], std::chrono::seconds(60)); });
  {
    FdSwap swap(1, p[1]);
    // After this close, descriptor 1 holds the only write end, so restoring 1 at the end of the
    // scope closes the pipe and the reader sees end of file.
    close(p[1]);
    // The whole size must be reported written, even though the pipe takes it in many pieces.
    EXPECT_EQ(console_output.write(data.data(), unsigned(data.size())), data.size());
    EXPECT_EQ(console_output.put('!'), 1u);
  }
  reader.join();
  close(p[0]);
  EXPECT_TRUE(got == data + "!") << got.size();
}

TEST(Console, WriteToAClosedPipeIsAnError) {
  // As the application does at start: a closed reader makes writes fail
  // instead of ending the process.
  void (*old)(int) = signal(SIGPIPE, SIG_IGN);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Closing the read end first makes every write to the pipe fail.
  close(p[0]);
  {
    FdSwap swap(2, p[1]);
    try {
      console_error.write("lost", 4);
      ADD_FAILURE();
    } catch (const Kvt::system_error &e) {
      EXPECT_STREQ(e.what(), "WriteFile: Broken pipe");
      EXPECT_EQ(e.code(), EPIPE);
    }
  }
  close(p[1]);
  signal(SIGPIPE, old);
}

TEST(Console, InputFromAPipe) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Writes 12 bytes, the second line without a newline, and closes the write end so reading
  // reaches the end.
  ASSERT_EQ(write(p[1], "first\nsecond", 12), 12);
  close(p[1]);
  {
    FdSwap swap(0, p[0]);
    std::string line;
    EXPECT_TRUE(console_input.getline(line));
    EXPECT_EQ(line, "first");
    EXPECT_TRUE(console_input.getline(line));
    EXPECT_EQ(line, "second");
    // Reading the last line, which has no newline, already hit the end, so eof is set before the
    // next getline returns false; a zero-byte read keeps it set.
    EXPECT_TRUE(console_input.eof());
    EXPECT_FALSE(console_input.getline(line));
    char c;
    EXPECT_EQ(console_input.read(&c, 0), 0u);
    EXPECT_TRUE(console_input.eof());
  }
  close(p[0]);
}

// Each call needs a direction the stream lacks and throws invalid_access naming that direction:
// line mode and echo need read, get_size needs write.
TEST(Console, WrongDirection) {
  struct Case {
    const char *name;
    std::function<void()> op;
    const char *message;
  } cases[] = {
      {"write to input", [] { console_input.write("x", 1); }, "write"},
      {"read from output", [] { char c; console_output.read(&c, 1); }, "read"},
      {"line mode of output", [] { console_output.set_line_buffer(true); }, "read"},
      {"echo of error", [] { console_error.set_local_echo(true); }, "read"},
      {"size of input", [] { unsigned r, c; console_input.get_size(r, c); }, "write"},
      {"output handle for reading", [] { console_output.get_handle(READ); }, "read"},
  };
  for (const Case &c : cases) {
    try {
      c.op();
      ADD_FAILURE() << c.name;
    } catch (const invalid_access &e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

TEST(Console, TerminalSizeAndModes) {
  int master, slave;
  winsize ws{};
  ws.ws_row = 33;
  ws.ws_col = 101;
  // A pseudo terminal of 33 rows and 101 columns; both 0 and 1 are put on its slave side.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  {
    FdSwap out(1, slave);
    FdSwap in(0, slave);
    unsigned rows = 0, columns = 0;
    console_output.get_size(rows, columns);
    EXPECT_EQ(rows, 33u);
    EXPECT_EQ(columns, 101u);

    // Turning line buffering and echo off must clear ICANON and ECHO on the terminal, and turning
    // them on must set them again, which tcgetattr on the slave confirms.
    console_input.set_line_buffer(false);
    console_input.set_local_echo(false);
    termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_FALSE(t.c_lflag & ICANON);
    EXPECT_FALSE(t.c_lflag & ECHO);
    console_input.set_line_buffer(true);
    console_input.set_local_echo(true);
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);

    EXPECT_EQ(console_output.write("hi\n", 3), 3u);
  }
  // The terminal turns the newline into a carriage return and a line feed.
  EXPECT_EQ(drain(master, std::chrono::seconds(10), 4), "hi\r\n");
  close(slave);
  close(master);
}

// On pipes, get_size throws system_error and leaves rows at 7, and set_line_buffer throws;
// set_local_echo(false) does not throw.
TEST(Console, NoTerminal) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  {
    FdSwap out(1, p[1]);
    FdSwap in(0, p[0]);
    unsigned rows = 7, columns = 7;
    try {
      console_output.get_size(rows, columns);
      ADD_FAILURE();
    } catch (const Kvt::system_error &e) {
      EXPECT_STREQ(e.what(), "GetConsoleScreenBufferInfo: Inappropriate ioctl for device");
    }
    EXPECT_EQ(rows, 7u);
    try {
      console_input.set_line_buffer(false);
      ADD_FAILURE();
    } catch (const Kvt::system_error &e) {
      EXPECT_STREQ(e.what(), "GetConsoleMode: Inappropriate ioctl for device");
    }
    EXPECT_NO_THROW(console_input.set_local_echo(false));
  }
  close(p[0]);
  close(p[1]);
}

TEST(Console, Redirect) {
  KvtTest::TempDir dir;
  std::string name = dir.file("out");
  {
    File target(name, WRITE);
    File readonly(name, READ);
    // Descriptor 2 is saved because redirect replaces it; it is restored before the second
    // redirect, so a redirect that throws leaves the real standard error in place.
    int saved = dup(2);
    console_error.redirect(target);
    console_error.write("to the file", 11);
    dup2(saved, 2);
    close(saved);
    try {
      // Redirecting to a read-only file throws invalid_access naming "write"; the file's content
      // is read only after both files are closed.
      console_error.redirect(readonly);
      ADD_FAILURE();
    } catch (const invalid_access &e) {
      EXPECT_STREQ(e.what(), "write");
    }
  }
  EXPECT_EQ(KvtTest::read_file(name), "to the file");
}

TEST(Console, ModeBits) {
  // set_block(false) adds NON_BLOCKING and set_inherit(true) adds INHERITABLE; reverting both
  // leaves plain WRITE, so later tests see console_output in its usual state.
  console_output.set_block(false);
  console_output.set_inherit(true);
  EXPECT_EQ(console_output.get_mode(), WRITE | NON_BLOCKING | INHERITABLE);
  console_output.set_block(true);
  console_output.set_inherit(false);
  EXPECT_EQ(console_output.get_mode(), WRITE);
}

} // namespace
