#ifndef KVT_TESTS_GL_PLATFORM_FAKECONTEXT_H
#define KVT_TESTS_GL_PLATFORM_FAKECONTEXT_H

// A stand-in for a GL context, for code that only asks what the context
// offers. Install it in a child process (see isolated.h) before the first query.

#include "gl/platform/contextqueries.h"
#include "gl/platform/extension.h"

#include <string>
#include <vector>

namespace KvtTest {

struct FakeGL {
  std::string version = "4.5 Fake";
  std::string glsl = "4.50 Fake";
  std::string renderer = "Fake";
  std::string extensions; // blank-separated
  int profile_mask = 2;

  static FakeGL &get() {
    static FakeGL fake;
    return fake;
  }

  static void install(const FakeGL &setup) {
    get() = setup;
    get().names = Kvt::GL::split_name_list(setup.extensions);
    Kvt::GL::ContextQueries q;
    q.get_string = [](unsigned name) -> const unsigned char * {
      const FakeGL &f = get();
      const std::string *s = name == 0x1F02   ? &f.version
                             : name == 0x8B8C ? &f.glsl
                             : name == 0x1F01 ? &f.renderer
                             : name == 0x1F03 ? &f.extensions
                                              : nullptr;
      return s ? reinterpret_cast<const unsigned char *>(s->c_str()) : nullptr;
    };
    q.get_integer = [](unsigned name, int *value) {
      const FakeGL &f = get();
      *value = name == 0x9126 ? f.profile_mask : name == 0x821D ? static_cast<int>(f.names.size()) : 0;
    };
    q.get_string_i = [](unsigned, unsigned index) -> const unsigned char * {
      const FakeGL &f = get();
      return index < f.names.size() ? reinterpret_cast<const unsigned char *>(f.names[index].c_str()) : nullptr;
    };
    // No entry point exists: code under test must not call any.
    q.get_proc_address = [](const char *) -> Kvt::GL::ProcAddress { return nullptr; };
    Kvt::GL::ContextQueries::set_current(q);
  }

private:
  std::vector<std::string> names;
};

inline FakeGL fake_gl(const char *version, const char *extensions) {
  FakeGL f;
  f.version = version;
  f.extensions = extensions;
  return f;
}

} // namespace KvtTest

#endif
