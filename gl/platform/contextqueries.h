#ifndef KVT_GL_PLATFORM_CONTEXTQUERIES_H
#define KVT_GL_PLATFORM_CONTEXTQUERIES_H

namespace Kvt {
namespace GL {

// The questions that version and extension detection asks of the
// current context. Normally they go to GL; tests install their own before the
// first query to stand for contexts that the machine can't create.
struct ContextQueries {
  const unsigned char *(*get_string)(unsigned name) = nullptr;
  void (*get_integer)(unsigned name, int *value) = nullptr;
  // Null: glGetStringi is looked up through get_proc_address when needed.
  const unsigned char *(*get_string_i)(unsigned name, unsigned index) = nullptr;
  // Null: the platform's own lookup of entry points.
  void (*(*get_proc_address)(const char *name))() = nullptr;

  // The queries in effect; GL's own until set_current replaces them.
  static const ContextQueries &current();
  static void set_current(const ContextQueries &queries);
};

} // namespace GL
} // namespace Kvt

#endif
