/*
 * Records the GL calls the program under test makes, and lets tests replace their results. The
 * link-time wrappers generated from glwrapped.def hand detail::pass each wrapped function's name,
 * a call of the real function and its arguments. The recorder is one process-wide object that
 * keeps the call log, which tests query by name, count or full text, and a list of injections that
 * injected() consumes call by call. catch_gl_errors turns on synchronous debug output, so a GL
 * error fails the running test or waits for take_gl_errors.
 */
#include "glrecorder.h"

#include <GL/glext.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace KvtTest {

std::string GLArg::text() const {
  // 64 bytes hold any %lld, %g or %p text.
  char buffer[64];
  switch (kind) {
  case INT:
    std::snprintf(buffer, sizeof(buffer), "%lld", i);
    break;
  case FLOAT:
    std::snprintf(buffer, sizeof(buffer), "%g", f);
    break;
  case POINTER:
    // A null pointer prints as "null" instead of the platform's %p text.
    if (!p)
      return "null";
    std::snprintf(buffer, sizeof(buffer), "%p", p);
    break;
  }
  return buffer;
}

// Formats a call as "name(a, b)", with the arguments in order.
std::string GLCall::text() const {
  std::string out = name + "(";
  for (std::size_t n = 0; n < args.size(); ++n) {
    if (n)
      out += ", ";
    out += args[n].text();
  }
  return out + ")";
}

GLRecorder &GLRecorder::get() {
  // A function-local static gives one recorder per process, built on first use.
  static GLRecorder recorder;
  return recorder;
}

std::vector<GLCall> GLRecorder::calls_of(const std::string &name) const {
  std::vector<GLCall> out;
  for (const GLCall &call : log)
    if (call.name == name)
      out.push_back(call);
  return out;
}

unsigned GLRecorder::count(const std::string &name) const {
  unsigned n = 0;
  for (const GLCall &call : log)
    n += call.name == name;
  return n;
}

std::vector<std::string> GLRecorder::names() const {
  std::vector<std::string> out;
  out.reserve(log.size());
  for (const GLCall &call : log)
    out.push_back(call.name);
  return out;
}

std::string GLRecorder::text() const {
  std::string out;
  for (const GLCall &call : log)
    out += call.text() + "\n";
  return out;
}

// fail marks the injection to skip the call, while override_result lets it run. Both return result
// for the next `times` calls of that name.
void GLRecorder::fail(const std::string &name, long long result, unsigned times) {
  injections.push_back({name, result, times, true});
}

void GLRecorder::override_result(const std::string &name, long long result, unsigned times) {
  injections.push_back({name, result, times, false});
}

void GLRecorder::clear_injections() { injections.clear(); }

void GLRecorder::note(const char *name, std::vector<GLArg> &&args) { log.push_back({name, std::move(args)}); }

// The earliest registered injection for a name wins. It is erased when its count reaches zero, and
// a later one for the same name then takes over.
bool GLRecorder::injected(const char *name, long long &result, bool &skip) {
  for (auto i = injections.begin(); i != injections.end(); ++i) {
    if (i->name != name)
      continue;
    result = i->result;
    skip = i->skip;
    if (--i->times == 0)
      injections.erase(i);
    return true;
  }
  return false;
}

namespace {

// A function-local static, so the buffer exists whenever the callback first runs.
std::string &error_text() {
  static std::string text;
  return text;
}

void GLAPIENTRY on_debug_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length,
                                 const GLchar *message, const void *) {
  if (type != GL_DEBUG_TYPE_ERROR)
    return;
  (void)severity;
  // A negative length means the message ends at its terminating null.
  std::string text = length >= 0 ? std::string(message, static_cast<std::size_t>(length)) : std::string(message);
  error_text() += "GL error: " + text + "\n";
  // Outside a test (a fixture's own set-up, a forked body) the text waits for
  // take_gl_errors().
  if (::testing::UnitTest::GetInstance()->current_test_info())
    ADD_FAILURE() << "GL error: " << text;
}

} // namespace

bool catch_gl_errors() {
  // Entry points are fetched by name and may be null where the driver lacks them.
  auto callback = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKPROC>(Kvt::GL::get_proc_address("glDebugMessageCallback"));
  auto control = reinterpret_cast<PFNGLDEBUGMESSAGECONTROLPROC>(Kvt::GL::get_proc_address("glDebugMessageControl"));
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // GL 4.3 has debug output in core. Below that, the GL_KHR_debug extension is searched for.
  bool present = major > 4 || (major == 4 && minor >= 3);
  auto get_string_i = reinterpret_cast<PFNGLGETSTRINGIPROC>(Kvt::GL::get_proc_address("glGetStringi"));
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint n = 0; n < count && get_string_i && !present; ++n)
    if (const GLubyte *name = get_string_i(GL_EXTENSIONS, static_cast<GLuint>(n)))
      present = std::string(reinterpret_cast<const char *>(name)) == "GL_KHR_debug";
  // Whatever a query above left is not the test's error.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (!present || !callback)
    return false;
  // Synchronous output runs the callback inside the failing call, so the failure lands on the test
  // that made it.
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  // Enables messages of every source, type and severity, since the callback filters for errors
  // itself.
  if (control)
    control(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  callback(on_debug_message, nullptr);
  return true;
}

std::string take_gl_errors() {
  std::string text;
  // The swap returns the collected text and leaves the buffer empty for the next errors.
  text.swap(error_text());
  return text;
}

} // namespace KvtTest

// The link-time wrappers: glrecorder.cmake makes the linker send every direct
// call of these functions here, and their __real_ names to GL.
#define KVT_GL_WRAP(R, name, params, names)                                                            \
  extern "C" R __real_##name params;                                                                   \
  extern "C" R __wrap_##name params {                                                                  \
    return KvtTest::detail::pass<R>(                                                                   \
        #name, [&] { return __real_##name names; }, [&] { return KvtTest::detail::args names; });       \
  }
#include "glwrapped.def"
#undef KVT_GL_WRAP
