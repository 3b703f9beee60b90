// Everything the show draws with is made while it loads. The show is built
// from the build's generated data tree (the countdown screen before it, as
// the program shows it), then played with a GL call recorder running: no
// shader is compiled and no program linked, no texture, framebuffer,
// renderbuffer, buffer or vertex array is made, no texture or renderbuffer
// is given storage, and no buffer gets storage of a new size. A buffer
// given data of the size it already has is an update (the driver may
// orphan the old storage, which costs no more than writing into it); any
// other size is new storage. Creation on first use stalls the frame that
// first shows a thing, by seconds on a busy machine.
//
// The show is not drawn at every frame of its 444 beats, which would take
// too long under the sanitizers: it moves forward, stepping through every
// action, to a frame in the middle of each action's first interval (just
// after the start of an instant action) and to a frame every eight beats,
// so that every stage and every effect is drawn in every state the
// timeline first puts it in.

#include "showrun.h"

#include "demo/tavunkiruroz2.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/extensions.h"

#include "../gl/common/glrecorder.h"
#include "show_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

#ifndef KVT_SHOW_DIR
TEST(ShowRunLoadedGL, NeedsTheGeneratedTree) { GTEST_SKIP() << "this build makes no show data"; }
#else

// Calls that make a GL object or give one storage.
const std::set<std::string> making = {
    "glCreateShader",    "glCompileShader",       "glCreateProgram",
    "glLinkProgram",     "glGenTextures",         "glCreateTextures",
    "glTexImage1D",      "glTexImage2D",          "glTexImage3D",
    "glTexStorage1D",    "glTexStorage2D",        "glTexStorage3D",
    "glTextureStorage1D", "glTextureStorage2D",   "glTextureStorage3D",
    "glGenFramebuffers", "glCreateFramebuffers",  "glGenRenderbuffers",
    "glCreateRenderbuffers", "glRenderbufferStorage", "glNamedRenderbufferStorage",
    "glRenderbufferStorageMultisample", "glNamedRenderbufferStorageMultisample",
    "glGenBuffers",      "glCreateBuffers",       "glNamedBufferStorage",
    "glGenVertexArrays", "glCreateVertexArrays",
};

void hook_making_calls() {
  // Each is hooked where the context has it; the ones it lacks are never
  // called.
  KVT_GL_HOOK(ARB_shader_objects, glCreateShader);
  KVT_GL_HOOK(ARB_shader_objects, glCompileShader);
  KVT_GL_HOOK(ARB_shader_objects, glCreateProgram);
  KVT_GL_HOOK(ARB_shader_objects, glLinkProgram);
  KVT_GL_HOOK(KVT_texture1D, glTexImage1D);
  KVT_GL_HOOK(EXT_texture3D, glTexImage3D);
  KVT_GL_HOOK(ARB_texture_storage, glTexStorage1D);
  KVT_GL_HOOK(ARB_texture_storage, glTexStorage2D);
  KVT_GL_HOOK(ARB_texture_storage, glTexStorage3D);
  KVT_GL_HOOK(ARB_direct_state_access, glCreateTextures);
  KVT_GL_HOOK(ARB_direct_state_access, glTextureStorage1D);
  KVT_GL_HOOK(ARB_direct_state_access, glTextureStorage2D);
  KVT_GL_HOOK(ARB_direct_state_access, glTextureStorage3D);
  KVT_GL_HOOK(EXT_framebuffer_object, glGenFramebuffers);
  KVT_GL_HOOK(EXT_framebuffer_object, glGenRenderbuffers);
  KVT_GL_HOOK(EXT_framebuffer_object, glRenderbufferStorage);
  KVT_GL_HOOK(EXT_framebuffer_multisample, glRenderbufferStorageMultisample);
  KVT_GL_HOOK(ARB_direct_state_access, glCreateFramebuffers);
  KVT_GL_HOOK(ARB_direct_state_access, glCreateRenderbuffers);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedRenderbufferStorage);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedRenderbufferStorageMultisample);
  KVT_GL_HOOK(ARB_vertex_buffer_object, glGenBuffers);
  KVT_GL_HOOK(ARB_vertex_buffer_object, glBindBuffer);
  KVT_GL_HOOK(ARB_vertex_buffer_object, glBufferData);
  KVT_GL_HOOK(ARB_direct_state_access, glCreateBuffers);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedBufferData);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedBufferStorage);
  KVT_GL_HOOK(ARB_vertex_array_object, glGenVertexArrays);
  KVT_GL_HOOK(ARB_direct_state_access, glCreateVertexArrays);
}

// The size of each buffer's storage, followed through the recorded calls:
// by name, or through the buffer bound to the target.
class BufferSizes {
public:
  // The calls that give a buffer storage of a size it didn't have, as text.
  std::vector<std::string> follow(const std::vector<KvtTest::GLCall> &calls) {
    std::vector<std::string> resized;
    for (const KvtTest::GLCall &c : calls) {
      if (c.name == "glBindBuffer") {
        bound[c.args[0].i] = c.args[1].i;
        continue;
      }
      long long id;
      if (c.name == "glNamedBufferData")
        id = c.args[0].i;
      else if (c.name == "glBufferData")
        id = bound[c.args[0].i];
      else
        continue;
      auto s = sizes.find(id);
      if (s == sizes.end() || s->second != c.args[1].i)
        resized.push_back(c.text());
      sizes[id] = c.args[1].i;
    }
    return resized;
  }

private:
  std::map<long long, long long> bound;
  std::map<long long, long long> sizes;
};

// The beats at which a frame is drawn: see above.
std::vector<float> frame_beats(const Sequencer &sequencer) {
  std::vector<float> beats;
  std::set<const Sequencer::Action *> seen;
  float end = 0;
  for (const Sequencer::Entry &e : sequencer.get_entries()) {
    end = std::max(end, e.end);
    if (!seen.insert(e.action).second)
      continue;
    beats.push_back(e.end > e.start ? (e.start + e.end) / 2 : e.start);
  }
  for (float b = 8; b < end; b += 8)
    beats.push_back(b);
  beats.push_back(end);
  std::sort(beats.begin(), beats.end());
  // Frames closer than a quarter beat show the same.
  std::vector<float> kept;
  for (float b : beats)
    if (kept.empty() || b - kept.back() >= 0.25f)
      kept.push_back(b);
  return kept;
}

TEST(ShowRunLoadedGL, PlaysWithoutMakingAnything) {
  KvtTest::ShowCollection tree(KVT_SHOW_DIR);
  ShowRun::Recording names;
  hook_making_calls();
  KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
  BufferSizes buffers;

  std::unique_ptr<TavunkiRuroz2> show;
  {
    // Loading, as the program does it: the buffers' sizes are taken here.
    KvtTest::Recording loading;
    ShowRun::show_countdown(*tree.res);
    show.reset(new TavunkiRuroz2(ShowRun::environment().get_window(), ShowRun::environment().get_context(),
                                 *tree.res));
    ASSERT_GT(rec.count("glLinkProgram"), 10u) << "the recorder doesn't see the programs being built";
    buffers.follow(rec.calls());
  }

  // Each frame advances a little past where the show was moved to.
  show->set_fps(64);
  bool finished = false;
  show->signal_finished.connect([&] { finished = true; });
  const std::vector<float> beats = frame_beats(show->get_sequencer());
  const double beat_usec = double(show->get_sequencer().get_beat_duration().raw());
  unsigned frames = 0, made = 0;
  KvtTest::Recording playing;
  auto check_frame = [&](float beat) {
    for (const KvtTest::GLCall &c : rec.calls())
      if (making.count(c.name) && ++made <= 40)
        ADD_FAILURE() << "at beat " << beat << ": " << c.text();
    for (const std::string &call : buffers.follow(rec.calls()))
      if (++made <= 40)
        ADD_FAILURE() << "at beat " << beat << ", new buffer storage: " << call;
    rec.clear();
  };
  // The first frame, at beat 0.
  show->tick();
  check_frame(0);
  for (float beat : beats) {
    if (beat > show->get_sequencer().get_beat())
      show->seek(Kvt::Time::TimeDelta(static_cast<std::int64_t>(beat * beat_usec)));
    show->tick();
    ++frames;
    check_frame(beat);
  }
  EXPECT_EQ(made, 0u) << "calls that make GL objects or storage while the show plays";
  EXPECT_TRUE(finished) << "the show ended at beat " << show->get_sequencer().get_beat();
  EXPECT_GT(frames, 60u);
  EXPECT_EQ(names.record.gl_messages, "");
  std::printf("[ frames   ] %u drawn after the first\n", frames);
  show.reset();
}

#endif

} // namespace
