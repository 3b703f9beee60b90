/*
 * Keeps one process-wide ContextQueries. It starts as thin wrappers over glGetString and
 * glGetIntegerv, and set_current overwrites it by assignment, so every later current() call sees
 * the replacement.
 */
#include "gl/platform/contextqueries.h"

#include <GL/gl.h>

namespace Kvt {
namespace GL {

namespace {

const unsigned char *gl_get_string(unsigned name) {
  return glGetString(name);
}

void gl_get_integer(unsigned name, int *value) {
  glGetIntegerv(name, value);
}

ContextQueries &installed() {
  // The lambda runs once, at the first call of current() or set_current. get_string_i and
  // get_proc_address stay null.
  static ContextQueries queries = [] {
    ContextQueries q;
    q.get_string = gl_get_string;
    q.get_integer = gl_get_integer;
    return q;
  }();
  return queries;
}

} // namespace

const ContextQueries &ContextQueries::current() {
  return installed();
}

void ContextQueries::set_current(const ContextQueries &queries) {
  installed() = queries;
}

} // namespace GL
} // namespace Kvt
