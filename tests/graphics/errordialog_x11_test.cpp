/*
 * Tests the X11 error dialog end to end against a private X server that is registered as a global
 * test environment. Reports run in forked children: either a direct ErrorDialog call or the
 * dialog_probe program. The parent acts as an outside client. It polls for the dialog by title and
 * reads its _KVT_MESSAGE property. It then dismisses the dialog with faked keys, a faked click or
 * a close request, and checks the child's exit status. Exit 124 is expected after a report is
 * shown and closed, and 1 when the dialog declines. The probe's stderr goes to a file so that the
 * console report can be compared.
 */
#include <gtest/gtest.h>

#include "graphics/errordialog.h"

#include "x11_helpers.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace errordialog_test {

namespace {

::testing::Environment *const server =
    ::testing::AddGlobalTestEnvironment(new KvtTest::PrivateServerEnvironment);

// Its qualified type name, anonymous namespace included, is expected at the head of the dialog
// text.
struct disk_trouble : std::runtime_error {
  disk_trouble() : std::runtime_error("disk full\nsecond line") {}
};

const char TITLE[] = "Uncaught exception";

// Returns "" when the property is absent or the request fails. Otherwise it copies count items
// into a string and frees the server's buffer with XFree.
std::string read_message(::Display *d, ::Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  std::string text;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_KVT_MESSAGE", False), 0, 65536, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    text.assign(reinterpret_cast<char *>(data), count);
    XFree(data);
  }
  return text;
}

// Shows the report in a child process: 124 when it was shown and closed,
// 1 when the dialog declined.
pid_t report_in_child(const std::exception &error) {
  // The child leaves through _exit, so it skips atexit handlers and static destructors it
  // inherited from the test process. Only the child shows a dialog.
  pid_t pid = fork();
  if (pid == 0) {
    Kvt::Graphics::ErrorDialog dialog;
    _exit(dialog.report_uncaught_exception(error) ? 124 : 1);
  }
  return pid;
}

// Starts the probe program, whose run ends with an uncaught exception, with
// its error output going to a file.
pid_t start_probe(const std::string &err_file, bool with_display) {
  pid_t pid = fork();
  if (pid == 0) {
    // Exit codes 200 and 201 mark a failure to open the error file and a failed exec. They are set
    // apart from the probe's own exit codes.
    int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
      _exit(200);
    // fd 2 now writes to the truncated file, so the probe's console report lands there.
    dup2(fd, 2);
    // With DISPLAY removed only in this child, the probe has no X display to open. The console
    // test relies on this.
    if (!with_display)
      unsetenv("DISPLAY");
    // KVT_TEST_BINARY_DIR is where the probe binary is looked up and where the error files are
    // written.
    std::string path = std::string(KVT_TEST_BINARY_DIR) + "/dialog_probe";
    execl(path.c_str(), "dialog_probe", static_cast<char *>(nullptr));
    _exit(201);
  }
  return pid;
}

std::string read_file(const std::string &name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A top-level window with that title that is shown; waits for it.
::Window wait_for_window(KvtTest::Outside &out, const char *title, XWindowAttributes &a) {
  // Polls every 10 ms, up to 2000 times, which is about 20 seconds. Returns 0 if no viewable
  // window with that title appears. a holds the attributes from the last successful query.
  for (int i = 0; i < 2000; ++i) {
    ::Window w = out.find_window(title);
    if (w && XGetWindowAttributes(out.get(), w, &a) && a.map_state == IsViewable)
      return w;
    usleep(10000);
  }
  return 0;
}

} // namespace

TEST(ErrorDialog, UncaughtExceptionOfARunIsShown) {
  KvtTest::Outside out;
  std::string err_file = std::string(KVT_TEST_BINARY_DIR) + "/dialog_probe_shown.err";
  pid_t pid = start_probe(err_file, true);
  XWindowAttributes a = {};
  ::Window dialog = wait_for_window(out, TITLE, a);
  // On a timeout the probe is killed and reaped so that no child outlives the test.
  if (!dialog) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "no dialog";
  }
  // The message is the exception's type, a colon, a newline and then what(), whose own newline is
  // kept.
  EXPECT_EQ(read_message(out.get(), dialog), "std::runtime_error:\nprobe failed\nafter the window opened");

  // The application's window, titled with its name, is still there behind it.
  XWindowAttributes wa = {};
  ::Window app = wait_for_window(out, "Kvt probe", wa);
  EXPECT_NE(app, 0u);
  // The probe is started without the "fullscreen" argument, so its window keeps the default
  // options, expected to be 640 by 480.
  EXPECT_EQ(wa.width, 640);
  EXPECT_EQ(wa.height, 480);

  // Focus moves to the dialog first so that the faked Return goes to it and not to the probe's
  // window.
  XSetInputFocus(out.get(), dialog, RevertToPointerRoot, CurrentTime);
  KeyCode enter = XKeysymToKeycode(out.get(), XK_Return);
  XTestFakeKeyEvent(out.get(), enter, True, CurrentTime);
  XTestFakeKeyEvent(out.get(), enter, False, CurrentTime);
  XSync(out.get(), False);
  // wait_child returning -1 is read as the child not having ended.
  int status = KvtTest::wait_child(pid);
  ASSERT_NE(status, -1) << "the dialog did not close";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 124) << status;
  // Reported by the dialog, so nothing on the console.
  EXPECT_EQ(read_file(err_file), "");
  unlink(err_file.c_str());
}

TEST(ErrorDialog, WithoutADisplayTheConsoleReports) {
  std::string err_file = std::string(KVT_TEST_BINARY_DIR) + "/dialog_probe_console.err";
  // Without DISPLAY, creating the display throws. The probe reports that exception on the console
  // and still exits with 124.
  int status = KvtTest::wait_child(start_probe(err_file, false));
  ASSERT_NE(status, -1) << "the run did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 124) << status;
  EXPECT_EQ(read_file(err_file),
            "An uncaught exception occurred.\n  type:   std::runtime_error\n  what(): can't open an X display: "
            "DISPLAY is not set; it must name a running X server\n");
  unlink(err_file.c_str());
}

TEST(ErrorDialog, TextIsTypeAndMessage) {
  // make_text gives the exception's type name, ":\n" and then what() unchanged.
  EXPECT_EQ(Kvt::Graphics::ErrorDialog::make_text(std::runtime_error("boom")), "std::runtime_error:\nboom");
  EXPECT_EQ(Kvt::Graphics::ErrorDialog::make_text(disk_trouble()),
            "errordialog_test::(anonymous namespace)::disk_trouble:\ndisk full\nsecond line");
}

TEST(ErrorDialog, ShowsTheReportUntilClosed) {
  enum Dismissal { RETURN, ESCAPE, BUTTON, DELETE_REQUEST };
  struct Case {
    const char *name;
    Dismissal how;
  } cases[] = {{"Return", RETURN}, {"Escape", ESCAPE}, {"button", BUTTON}, {"close request", DELETE_REQUEST}};
  KvtTest::Outside out;
  ::Display *d = out.get();
  for (const Case &c : cases) {
    // Each dismissal gets its own child reporting the same exception.
    pid_t pid = report_in_child(disk_trouble());
    ::Window dialog = 0;
    XWindowAttributes a = {};
    for (int i = 0; i < 2000 && !dialog; ++i) {
      dialog = out.find_window(TITLE);
      // A window that is found but not yet viewable counts as not found, so polling continues
      // until it is mapped.
      if (dialog && !(XGetWindowAttributes(d, dialog, &a) && a.map_state == IsViewable))
        dialog = 0;
      if (!dialog)
        usleep(10000);
    }
    if (!dialog) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      FAIL() << c.name << ": no dialog";
    }
    EXPECT_EQ(read_message(d, dialog), "errordialog_test::(anonymous namespace)::disk_trouble:\ndisk full\nsecond line")
        << c.name;
    // Still open a while later: it waits for the user.
    usleep(200000);
    EXPECT_NE(out.find_window(TITLE), 0u) << c.name;

    switch (c.how) {
    case RETURN:
    case ESCAPE: {
      XSetInputFocus(d, dialog, RevertToPointerRoot, CurrentTime);
      KeyCode code = XKeysymToKeycode(d, c.how == RETURN ? XK_Return : XK_Escape);
      XTestFakeKeyEvent(d, code, True, CurrentTime);
      XTestFakeKeyEvent(d, code, False, CurrentTime);
      break;
    }
    // a.x and a.y are used as screen coordinates. For example, a dialog at (100,100) sized 300 by
    // 200 is clicked at (250,275), which is 25 pixels above its bottom edge.
    case BUTTON:
      // The button sits centred at the bottom of the dialog.
      XTestFakeMotionEvent(d, DefaultScreen(d), a.x + a.width / 2, a.y + a.height - 12 - 13, CurrentTime);
      XTestFakeButtonEvent(d, 1, True, CurrentTime);
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      break;
    case DELETE_REQUEST:
      out.close_request(dialog);
      break;
    }
    // XSync pushes the faked events to the server before the parent blocks waiting for the child.
    XSync(d, False);
    int status = KvtTest::wait_child(pid);
    ASSERT_NE(status, -1) << c.name << ": the dialog did not close";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 124) << c.name;
    // Once the child has exited, no window with the dialog's title may remain.
    EXPECT_EQ(out.find_window(TITLE), 0u) << c.name;
  }
}

TEST(ErrorDialog, DeclinesWithoutADisplay) {
  // The value is copied before unsetenv so that it can be restored. This requires DISPLAY to be
  // set here.
  std::string old = std::getenv("DISPLAY");
  unsetenv("DISPLAY");
  // fork copies the current environment, so only the child lacks DISPLAY. The parent restores it
  // immediately afterwards.
  pid_t pid = report_in_child(std::runtime_error("nowhere"));
  setenv("DISPLAY", old.c_str(), 1);
  int status = KvtTest::wait_child(pid);
  ASSERT_NE(status, -1);
  // Exit 1 means report_uncaught_exception returned false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

} // namespace errordialog_test
