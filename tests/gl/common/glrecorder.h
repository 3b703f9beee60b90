#ifndef KVT_TESTS_GL_COMMON_GLRECORDER_H
#define KVT_TESTS_GL_COMMON_GLRECORDER_H
// Records the GL calls of a test program, so that tests can count calls, check
// their order and arguments, and make GL answer what a real driver won't
// (a lost buffer, a failed map). Also turns GL's debug-output errors into
// test failures.
//
// Usage, in the test folder's CMakeLists.txt after kvt_tests():
//
//   include(${PROJECT_SOURCE_DIR}/tests/gl/common/glrecorder.cmake)
//   kvt_use_gl_recorder(test_gl_objects_texture2d_gl_test ...)
//
// That links the recorder in and wraps the GL 1.1 functions listed in
// glwrapped.def at link time (-Wl,--wrap=glBindTexture ...): every direct call
// of the program, the engine's libraries included, passes the recorder.
// Functions reached through the engine's entry-point table are hooked at run
// time, once their feature has been tested (the hook tests it):
//
//   KVT_GL_HOOK(ARB_multitexture, glActiveTexture);      // false if absent
//   KVT_GL_HOOK(ARB_direct_state_access, glTextureParameteri);
//
// Then, with a current context:
//
//   KvtTest::catch_gl_errors();                // once per context (or use
//                                              // CheckedGLEnvironment of glenvironment.h)
//   KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
//   {
//     KvtTest::Recording recording;            // clears, records until its end
//     texture.bind();
//     EXPECT_EQ(rec.names(), (std::vector<std::string>{"glBindTexture"}));
//     EXPECT_EQ(rec.count("glTexParameteri"), 0u);
//     EXPECT_EQ(rec.calls()[0].args[1].i, texture.get_id());
//   }
//   rec.fail("glUnmapBuffer", GL_FALSE);       // the next call gives GL_FALSE
//   rec.override_result(...)                   // calls GL, then lies
//
// The recorder holds one process-wide log; recording is off outside a
// Recording (or start()/stop()), and the wrappers then only pass calls on.

#include "gl/platform/entrypoints.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace KvtTest {

// One argument of a recorded call.
struct GLArg {
  enum Kind { INT, FLOAT, POINTER };
  Kind kind = INT;
  long long i = 0;
  double f = 0;
  const void *p = nullptr;

  std::string text() const;
};

struct GLCall {
  std::string name;
  std::vector<GLArg> args;

  // "glBindTexture(3553, 4)", pointers as hex.
  std::string text() const;
};

class GLRecorder {
public:
  static GLRecorder &get();

  void start() { recording = true; }
  void stop() { recording = false; }
  bool is_recording() const { return recording; }
  void clear() { log.clear(); }

  const std::vector<GLCall> &calls() const { return log; }
  // The recorded calls of one function.
  std::vector<GLCall> calls_of(const std::string &name) const;
  unsigned count(const std::string &name) const;
  // The names of the recorded calls, in order.
  std::vector<std::string> names() const;
  // Every recorded call, one per line.
  std::string text() const;

  // The next `times` calls of the function don't reach GL and return
  // `result` (nothing for a void function). Recorded as made.
  void fail(const std::string &name, long long result = 0, unsigned times = 1);
  // The next `times` calls reach GL, whose answer is replaced by `result`.
  void override_result(const std::string &name, long long result, unsigned times = 1);
  void clear_injections();

  // Used by the wrappers: records the call when recording, and tells whether an
  // injection applies to it (then `result` holds its value and `skip` whether
  // GL is left out).
  void note(const char *name, std::vector<GLArg> &&args);
  bool injected(const char *name, long long &result, bool &skip);
  bool has_injections() const { return !injections.empty(); }

private:
  struct Injection {
    std::string name;
    long long result;
    unsigned times;
    bool skip;
  };

  bool recording = false;
  std::vector<GLCall> log;
  std::vector<Injection> injections;

  GLRecorder() = default;
};

// Clears the log and records until its end.
class Recording {
public:
  Recording() {
    GLRecorder::get().clear();
    GLRecorder::get().start();
  }
  ~Recording() { GLRecorder::get().stop(); }
  Recording(const Recording &) = delete;
  Recording &operator=(const Recording &) = delete;
};

// Asks the current context for synchronous debug output; every error it
// reports afterwards fails the running test (and is kept for gl_errors()).
// False when the context has no debug output.
bool catch_gl_errors();
// The errors reported since the last call, one per line, and forgets them:
// for bodies of KvtTest::run_isolated, whose failures don't reach the parent.
std::string take_gl_errors();

namespace detail {

inline GLArg arg_of(const void *p) {
  GLArg a;
  a.kind = GLArg::POINTER;
  a.p = p;
  return a;
}

template <typename T>
GLArg arg_of(T value) {
  GLArg a;
  if constexpr (std::is_pointer_v<T>) {
    a.kind = GLArg::POINTER;
    a.p = reinterpret_cast<const void *>(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    a.kind = GLArg::FLOAT;
    a.f = value;
  } else {
    a.kind = GLArg::INT;
    a.i = static_cast<long long>(value);
  }
  return a;
}

template <typename... A>
std::vector<GLArg> args(A... a) {
  return std::vector<GLArg>{arg_of(a)...};
}

template <typename R>
R result_of(long long value) {
  if constexpr (std::is_pointer_v<R>)
    return reinterpret_cast<R>(static_cast<std::intptr_t>(value));
  else
    return static_cast<R>(value);
}

// Records a call and makes it, or does what an injection says instead.
template <typename R, typename Real, typename MakeArgs>
R pass(const char *name, Real real, MakeArgs make_args) {
  GLRecorder &rec = GLRecorder::get();
  if (rec.is_recording())
    rec.note(name, make_args());
  long long value = 0;
  bool skip = false;
  if (rec.has_injections() && rec.injected(name, value, skip)) {
    if (!skip)
      real();
    if constexpr (!std::is_void_v<R>)
      return result_of<R>(value);
    else
      return;
  }
  return real();
}

// A call through an entry-point pointer, swapped for `call` by hook().
template <auto *Slot, typename F = std::remove_pointer_t<decltype(Slot)>>
struct EntryHook;

template <auto *Slot, typename R, typename... A>
struct EntryHook<Slot, R (*)(A...)> {
  static inline R (*real)(A...) = nullptr;
  static inline const char *name = nullptr;

  static R call(A... a) {
    return pass<R>(name, [&] { return real(a...); }, [&] { return args(a...); });
  }

  static bool hook(const Kvt::GL::Extension &feature, const char *fn) {
    if (!feature)
      return false;
    if (*Slot == &call)
      return true;
    if (!*Slot)
      return false;
    real = *Slot;
    name = fn;
    *Slot = &call;
    return true;
  }
};

} // namespace detail

} // namespace KvtTest

// Swaps the engine's pointer to `fn` for a recording one, after testing the
// feature that loads it. False when the feature is absent.
#define KVT_GL_HOOK(feature, fn) \
  (::KvtTest::detail::EntryHook<&::Kvt::GL::fn>::hook(::Kvt::GL::feature, #fn))

#endif
