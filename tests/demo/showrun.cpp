#include "showrun.h"

#include "demo/countdownscreen.h"

#include "datafile/collection.h"
#include "fs/dir.h"
#include "fs/path.h"
#include "fs/stat.h"
#include "gl/objects/batch.h"
#include "gl/platform/entrypoints.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "io/seekable.h"

#include "../gl/common/glenvironment.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <sigc++/connection.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ShowRun {

namespace {

Record *current = nullptr;

void GLAPIENTRY on_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length, const GLchar *message,
                           const void *) {
  const std::string text = length >= 0 ? std::string(message, std::size_t(length)) : std::string(message);
  const std::string line = "GL debug message (type " + std::to_string(type) + ", severity " +
                           std::to_string(severity) + "): " + text;
  if (current)
    current->gl_messages += line + "\n";
  if (::testing::UnitTest::GetInstance()->current_test_info())
    ADD_FAILURE() << line;
}

Environment *const registered =
    static_cast<Environment *>(::testing::AddGlobalTestEnvironment(new Environment));

} // namespace

Environment &environment() { return *registered; }

void Environment::SetUp() {
  // As in the other GL tests: Mesa draws on the calling thread, which
  // LeakSanitizer's scan at exit survives.
  setenv("LP_NUM_THREADS", "0", 0);
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GL tests need a display (run under xvfb-run)";
  display.reset(new Kvt::Graphics::Display);
  window.reset(new Kvt::Graphics::Window(*display, WIDTH, HEIGHT, false));
  context.reset(new Kvt::Graphics::GLContext(*window, Kvt::Graphics::GLOptions()));
  ASSERT_TRUE(KvtTest::catch_gl_errors()) << "the context has no debug output to report errors";
  // Every message, not only errors: the show should give GL nothing to
  // remark on.
  auto callback =
      reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKPROC>(Kvt::GL::get_proc_address("glDebugMessageCallback"));
  callback(on_message, nullptr);
  KvtTest::CheckedGLEnvironment::prime_driver();
}

void Environment::TearDown() {
  context.reset();
  window.reset();
  display.reset();
}

Recording::Recording() {
  if (current)
    throw std::logic_error("ShowRun::Recording: one at a time");
  current = &record;
}

Recording::~Recording() { current = nullptr; }

void show_countdown(Kvt::DataFile::Collection &resources) {
  CountdownScreen countdown(resources);
  countdown.set_seconds(5);
  countdown.render();
}

unsigned play(TavunkiRuroz2 &show, float fps, bool music) {
  bool finished = false;
  sigc::connection c = show.signal_finished.connect([&] { finished = true; });
  if (music)
    show.enable_music();
  show.set_fps(fps);
  // 444 beats at 128 a minute.
  const unsigned limit = unsigned(2 * 208.125f * fps) + 2;
  unsigned frames = 0;
  // The time each stretch of 50 beats took, for the log: where a run gets
  // slow shows there.
  auto since = std::chrono::steady_clock::now();
  float mark = 50;
  while (!finished) {
    if (++frames > limit) {
      ADD_FAILURE() << "the show hasn't finished after " << limit << " frames, at beat "
                    << show.get_sequencer().get_beat();
      break;
    }
    show.tick();
    const float beat = show.get_sequencer().get_beat();
    if (beat >= mark || finished) {
      const auto now = std::chrono::steady_clock::now();
      std::printf("[ show     ] beat %5.1f after %5.1f s\n", double(beat),
                  std::chrono::duration<double>(now - since).count());
      std::fflush(stdout);
      since = now;
      mark += 50;
    }
  }
  c.disconnect();
  return frames;
}

std::set<std::string> files_in(const std::string &dir) {
  std::set<std::string> names;
  for (const std::string &n : Kvt::FS::list_files(Kvt::FS::Path(dir)))
    if (Kvt::FS::stat(Kvt::FS::Path(dir) / n).type == Kvt::FS::REGULAR)
      names.insert(n);
  return names;
}

} // namespace ShowRun

// The wrappers. showrun.cmake has the linker send every call of these
// functions from outside their own source files here, and the __real_ names
// to the functions themselves. Member functions take the object first.

using ShowRun::current;
using Kvt::DataFile::Collection;
using Kvt::DataFile::CollectionItemTypeBase;

extern "C" {

// get_var returns a reference, which the calling convention passes as a
// pointer; C linkage has no references, so these say pointer.
Kvt::Variant *__real__ZN3Kvt8DataFile10Collection7get_varERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPKNS0_22CollectionItemTypeBaseE(
    Collection *, const std::string &, const CollectionItemTypeBase *);
Kvt::Variant *__wrap__ZN3Kvt8DataFile10Collection7get_varERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPKNS0_22CollectionItemTypeBaseE(
    Collection *self, const std::string &name, const CollectionItemTypeBase *type) {
  if (current)
    current->items.emplace(name, type);
  return __real__ZN3Kvt8DataFile10Collection7get_varERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPKNS0_22CollectionItemTypeBaseE(
      self, name, type);
}

Kvt::IO::Seekable *
__real__ZNK3Kvt8DataFile10Collection8open_rawERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const Collection *, const std::string &);
Kvt::IO::Seekable *
__wrap__ZNK3Kvt8DataFile10Collection8open_rawERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const Collection *self, const std::string &name) {
  if (current)
    current->raw.insert(name);
  return __real__ZNK3Kvt8DataFile10Collection8open_rawERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(self,
                                                                                                               name);
}

void __real__ZNK3Kvt2GL5Batch4drawEv(const Kvt::GL::Batch *);
void __wrap__ZNK3Kvt2GL5Batch4drawEv(const Kvt::GL::Batch *self) {
  if (current)
    current->drawn.insert(Kvt::GL::Program::current());
  __real__ZNK3Kvt2GL5Batch4drawEv(self);
}

} // extern "C"

namespace {

// Names handed to the program in use; the data is applied to it whichever
// way it takes.
void note_handed(const Kvt::GL::ProgramData *data) {
  if (!current)
    return;
  std::set<std::string> &names = current->handed[Kvt::GL::Program::current()];
  for (const std::string &n : data->get_uniform_names())
    names.insert(n);
}

} // namespace

extern "C" {

void __real__ZNK3Kvt2GL11ProgramData13apply_changedEPKNS0_7ProgramE(const Kvt::GL::ProgramData *,
                                                                   const Kvt::GL::Program *);
void __wrap__ZNK3Kvt2GL11ProgramData13apply_changedEPKNS0_7ProgramE(const Kvt::GL::ProgramData *self,
                                                                   const Kvt::GL::Program *program) {
  note_handed(self);
  __real__ZNK3Kvt2GL11ProgramData13apply_changedEPKNS0_7ProgramE(self, program);
}

void __real__ZNK3Kvt2GL11ProgramData12apply_blocksERKNS1_15ProgramUniformsE(const Kvt::GL::ProgramData *,
                                                                          const void *);
void __wrap__ZNK3Kvt2GL11ProgramData12apply_blocksERKNS1_15ProgramUniformsE(const Kvt::GL::ProgramData *self,
                                                                          const void *plan) {
  note_handed(self);
  __real__ZNK3Kvt2GL11ProgramData12apply_blocksERKNS1_15ProgramUniformsE(self, plan);
}

} // extern "C"
