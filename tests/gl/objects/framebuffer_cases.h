/*
 * Exercises framebuffer sizing, viewports, bindings, deferred attachments, draw and read buffers,
 * clears, blits, layered attachments and render targets, checking both the live context and the GL
 * calls the recorder captures inside Recording scopes. The Framebuffers fixture hooks every entry
 * point once per suite so either road's calls can be counted. Its teardown unbinds framebuffers
 * and renderbuffers before the texture fixture's own teardown, so each test starts from the system
 * framebuffer. Painter draws geometry generated from gl_VertexID alone, so no vertex buffers are
 * needed. The read helpers go through a temporary bind, so reading never changes what is current.
 */
#ifndef KVT_TESTS_GL_OBJECTS_FRAMEBUFFER_CASES_H
#define KVT_TESTS_GL_OBJECTS_FRAMEBUFFER_CASES_H
// Tests of framebuffers, renderbuffers and render targets, run with and
// without direct state access. Results are read back from the framebuffers
// or by sampling their textures.

#include "gl/objects/framebuffer.h"
#include "gl/objects/renderbuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture2darray.h"
#include "gl/objects/texture3d.h"
#include "gl/objects/texturecube.h"

#include "volume_helpers.h"

#include <algorithm>
#include <cmath>

namespace framebuffer_cases {

using namespace texture_cases;
using volume_cases::VolumeSampler;

// Hooks both the bind-to-edit entry points and the direct-state-access ones, on top of the volume
// ones, so a test can count calls on whichever road the context takes.
inline void hook_framebuffer_entry_points() {
  volume_cases::hook_volume_entry_points();
  KVT_GL_HOOK(EXT_framebuffer_object, glBindFramebuffer);
  KVT_GL_HOOK(EXT_framebuffer_object, glBindRenderbuffer);
  KVT_GL_HOOK(EXT_framebuffer_object, glGenFramebuffers);
  KVT_GL_HOOK(EXT_framebuffer_object, glDeleteFramebuffers);
  KVT_GL_HOOK(EXT_framebuffer_object, glGenRenderbuffers);
  KVT_GL_HOOK(EXT_framebuffer_object, glDeleteRenderbuffers);
  KVT_GL_HOOK(EXT_framebuffer_object, glFramebufferTexture2D);
  KVT_GL_HOOK(EXT_framebuffer_object, glFramebufferTexture3D);
  KVT_GL_HOOK(EXT_framebuffer_object, glFramebufferRenderbuffer);
  KVT_GL_HOOK(EXT_framebuffer_object, glCheckFramebufferStatus);
  KVT_GL_HOOK(EXT_framebuffer_object, glRenderbufferStorage);
  KVT_GL_HOOK(EXT_framebuffer_multisample, glRenderbufferStorageMultisample);
  KVT_GL_HOOK(EXT_texture_array, glFramebufferTextureLayer);
  KVT_GL_HOOK(EXT_framebuffer_blit, glBlitFramebuffer);
  KVT_GL_HOOK(ARB_draw_buffers, glDrawBuffers);
  KVT_GL_HOOK(KVT_buffer_control, glReadBuffer);
  KVT_GL_HOOK(KVT_buffer_control, glDrawBuffer);
  KVT_GL_HOOK(ARB_direct_state_access, glCreateFramebuffers);
  KVT_GL_HOOK(ARB_direct_state_access, glCreateRenderbuffers);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedFramebufferTexture);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedFramebufferTextureLayer);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedFramebufferRenderbuffer);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedFramebufferDrawBuffers);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedFramebufferReadBuffer);
  KVT_GL_HOOK(ARB_direct_state_access, glCheckNamedFramebufferStatus);
  KVT_GL_HOOK(ARB_direct_state_access, glBlitNamedFramebuffer);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedRenderbufferStorage);
  KVT_GL_HOOK(ARB_direct_state_access, glNamedRenderbufferStorageMultisample);
}

// Sums the recorded calls of several names, so a test can require a whole group to be absent:
// count_of({"glBindFramebuffer", "glFramebufferTexture2D"}) is 0 only when neither appeared.
inline unsigned count_of(std::initializer_list<const char *> names) {
  unsigned n = 0;
  for (const char *name : names)
    n += GLRecorder::get().count(name);
  return n;
}

inline GLint get_int(GLenum name) {
  // Starts at -1, so a query that writes nothing shows as -1 rather than a plausible 0.
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

// A pixel of a framebuffer's first colour attachment.
inline Rgba read_pixel(const Framebuffer &fb, int x, int y) {
  // The guard binds fb only for the read and puts back the previous binding at scope end, as
  // checked at 482 to 486.
  BindRestore<Framebuffer> bind(fb);
  unsigned char px[4] = {};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  return {px[0], px[1], px[2], px[3]};
}

// The red components of a framebuffer's first w x h pixels, row by row.
inline std::vector<unsigned char> read_reds(const Framebuffer &fb, unsigned w, unsigned h) {
  BindRestore<Framebuffer> bind(fb);
  // glReadPixels with RGBA and UNSIGNED_BYTE writes 4 bytes per pixel, so 64 x 64 takes 16384
  // bytes; the size_t cast does the multiplication outside unsigned.
  std::vector<unsigned char> px(std::size_t(w) * h * 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  std::vector<unsigned char> reds(std::size_t(w) * h);
  // Pixel i's red byte sits at 4 * i; rows come bottom first, so reds[y * w + x] is the pixel at
  // (x, y) counted from the lower left.
  for (std::size_t i = 0; i < reds.size(); ++i)
    reds[i] = px[i * 4];
  return reds;
}

// Draws with a program that writes a colour to each of two outputs over the
// whole viewport, or a white triangle below the diagonal.
class Painter {
public:
  Painter() {
    Require shaders(ARB_shader_objects);
    // No attributes: with triangle set, vertices 0, 1, 2 land at (-1,-1), (1,-1), (-1,1), the
    // lower-left half; otherwise the four strip vertices from the low two id bits land at (-1,-1),
    // (1,-1), (-1,1), (1,1), covering the viewport.
    const char *vs = "#version 130\n"
                     "uniform int triangle;\n"
                     "void main() {\n"
                     "  if (triangle == 1)\n"
                     "    gl_Position = vec4(gl_VertexID == 1 ? 1.0 : -1.0, gl_VertexID == 2 ? 1.0 : -1.0, 0, 1);\n"
                     "  else\n"
                     "    gl_Position = vec4(float(gl_VertexID & 1) * 2.0 - 1.0, float(gl_VertexID >> 1) * 2.0 - 1.0, 0, 1);\n"
                     "}\n";
    // first goes to draw buffer 0 and second to draw buffer 1; an output with no draw buffer
    // behind it is dropped.
    const char *fs = "#version 130\n"
                     "uniform vec4 first;\nuniform vec4 second;\n"
                     "void main() {\n"
                     "  gl_FragData[0] = first;\n"
                     "  gl_FragData[1] = second;\n"
                     "}\n";
    program = link_program(vs, fs, "painter");
  }
  // The program is deleted through the same namespace that created it.
  ~Painter() { Kvt::GL::glDeleteProgram(program); }

  void fill(const float (&first)[4], const float (&second)[4]) { draw(first, second, false); }
  void triangle() {
    const float white[4] = {1, 1, 1, 1};
    draw(white, white, true);
  }

private:
  GLuint program = 0;

  void draw(const float (&first)[4], const float (&second)[4], bool triangle) {
    // glUniform writes to the current program, so the program is made current before the uniforms
    // are set and released after the draw, leaving no program bound for later code.
    Kvt::GL::glUseProgram(program);
    Kvt::GL::glUniform4fv(Kvt::GL::glGetUniformLocation(program, "first"), 1, first);
    Kvt::GL::glUniform4fv(Kvt::GL::glGetUniformLocation(program, "second"), 1, second);
    Kvt::GL::glUniform1i(Kvt::GL::glGetUniformLocation(program, "triangle"), triangle ? 1 : 0);
    // Four strip vertices for the full quad, three for the triangle, matching the two branches of
    // the vertex shader.
    glDrawArrays(triangle ? GL_TRIANGLES : GL_TRIANGLE_STRIP, 0, triangle ? 3 : 4);
    Kvt::GL::glUseProgram(0);
  }
};

struct Framebuffers : Textures {
  // Runs once before the suite's first test, so every test's Recording sees the hooked calls.
  static void SetUpTestSuite() { hook_framebuffer_entry_points(); }
  void TearDown() override {
    // Framebuffers and renderbuffers are unbound before the texture teardown, so attachments left
    // bound by a failed test don't reach the next one.
    Framebuffer::unbind();
    Renderbuffer::unbind();
    Textures::TearDown();
  }
};

TEST_F(Framebuffers, SizeFollowsTheFirstAttachedImage) {
  Framebuffer fb;
  // An empty framebuffer has no size, and binding it sends no viewport.
  EXPECT_EQ(fb.get_width(), 0u);
  EXPECT_EQ(fb.get_height(), 0u);
  {
    Recording recording;
    fb.bind();
    EXPECT_EQ(GLRecorder::get().count("glViewport"), 0u) << "an empty framebuffer set a viewport";
  }
  Framebuffer::unbind();
  Texture2D colour;
  colour.storage(RGBA, 256, 256, 1);
  Renderbuffer depth;
  depth.storage(DEPTH_COMPONENT, 128, 128);
  fb.attach(COLOR_ATTACHMENT0, colour);
  fb.attach(DEPTH_ATTACHMENT, depth);
  // The first attached image sets the size: 256 from the colour texture, not 128 from the depth
  // renderbuffer.
  EXPECT_EQ(fb.get_width(), 256u);
  EXPECT_EQ(fb.get_height(), 256u);
  const Framebuffer::Viewport &vp = fb.get_viewport();
  EXPECT_EQ(std::vector<int>({vp.left, vp.bottom, int(vp.width), int(vp.height)}), std::vector<int>({0, 0, 256, 256}));
  ASSERT_EQ(fb.get_attachments().size(), 2u);
  // Attachments keep attach order: entry 0 is the colour texture, entry 1 the renderbuffer.
  EXPECT_EQ(fb.get_attachments()[1].type, unsigned(GL_RENDERBUFFER));
  EXPECT_EQ(fb.get_attachments()[0].type, unsigned(GL_TEXTURE_2D));

  Texture2D wide;
  wide.storage(RGBA, 256, 64);
  Framebuffer level2, level8;
  level2.attach(COLOR_ATTACHMENT0, wide, 2);
  // Level sizes shift down and stop at 1: level 2 of 256 x 64 is 64 x 16, and level 8 is 256 >> 8
  // = 1 by 64 >> 8 = 0, kept at 1.
  EXPECT_EQ(std::vector<unsigned>({level2.get_width(), level2.get_height()}), std::vector<unsigned>({64, 16}));
  level8.attach(COLOR_ATTACHMENT0, wide, 8);
  EXPECT_EQ(std::vector<unsigned>({level8.get_width(), level8.get_height()}), std::vector<unsigned>({1, 1}));
  // A level past the first is complete on either road: without texture
  // storage it brings the whole chain with it.
  EXPECT_EQ(level2.check_status(), FRAMEBUFFER_COMPLETE);
  // Colour and depth of different sizes still pass; a framebuffer that isn't complete would throw
  // framebuffer_incomplete here.
  fb.require_complete();

  // Detaching the first image hands the size to the next one.
  fb.detach(COLOR_ATTACHMENT0);
  // The emptied colour entry keeps its slot with type 0, and the depth renderbuffer's 128 becomes
  // the size.
  EXPECT_EQ(fb.get_width(), 128u);
  EXPECT_EQ(fb.get_attachments()[0].type, 0u);
}

// Every pixel of a framebuffer's first colour attachment, read back as
// RGBA bytes.
inline std::vector<Rgba> read_all(const Framebuffer &fb) {
  BindRestore<Framebuffer> bind(fb);
  // Reads the full get_width() x get_height() area, 4 bytes per pixel, and regroups them as Rgba
  // in row order from the bottom.
  std::vector<unsigned char> px(std::size_t(fb.get_width()) * fb.get_height() * 4);
  glReadPixels(0, 0, fb.get_width(), fb.get_height(), GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  std::vector<Rgba> out;
  for (std::size_t i = 0; i < px.size(); i += 4)
    out.push_back({px[i], px[i + 1], px[i + 2], px[i + 3]});
  return out;
}

inline std::size_t count_other(const std::vector<Rgba> &pixels, const Rgba &want) {
  // Counts pixels more than 1 away from want in any channel, so 0 means the whole image matches.
  return std::size_t(std::count_if(pixels.begin(), pixels.end(), [&](const Rgba &p) { return !static_cast<bool>(near(p, want, 1)); }));
}

TEST_F(Framebuffers, LevelsPastTheFirstTakeDrawsAfterTheFirstWasUploaded) {
  // The first level is uploaded before a later one is attached, the way a
  // texture is filled and then drawn into at a smaller size; chains shorter
  // than the full one too.
  struct Case {
    const char *name;
    unsigned size, levels, level;
  };
  // A levels value of 0 stands for the full chain down to 1 x 1; the attached level's width is
  // size >> level, e.g. 32 >> 2 = 8.
  const Case cases[] = {{"level 1 of the full chain", 16, 0, 1},
                        {"level 2 of the full chain", 16, 0, 2},
                        {"level 2 of three", 32, 3, 2},
                        {"level 1 of two", 8, 2, 1}};
  Painter painter;
  const float orange[4] = {0.8f, 0.4f, 0.2f, 1.0f};
  // Orange 0.8, 0.4, 0.2 times 255 gives the expected 204, 102, 51.
  const Rgba base_colour = {10, 20, 30, 255}, drawn = {204, 102, 51, 255};
  for (const Case &c : cases) {
    Texture2D tex;
    tex.storage(RGBA, c.size, c.size, c.levels);
    std::vector<unsigned char> base(std::size_t(c.size) * c.size * 4);
    for (std::size_t i = 0; i < base.size(); i += 4)
      std::copy(base_colour.begin(), base_colour.end(), base.begin() + i);
    // Level 0 is filled before any framebuffer attaches the later level, the order under test.
    tex.image(0, RGBA, UNSIGNED_BYTE, base.data());

    Framebuffer fb;
    fb.attach(COLOR_ATTACHMENT0, tex, c.level);
    ASSERT_EQ(fb.check_status(), FRAMEBUFFER_COMPLETE) << c.name;
    ASSERT_EQ(fb.get_width(), c.size >> c.level) << c.name;
    fb.bind();
    // Both outputs get orange; only draw buffer 0 has an attachment here.
    painter.fill(orange, orange);
    Framebuffer::unbind();
    EXPECT_EQ(count_other(read_all(fb), drawn), 0u) << c.name << ": pixels not drawn";
    // A clear reaches the same level; the first level keeps its upload.
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    fb.clear(COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    EXPECT_EQ(count_other(read_all(fb), {0, 255, 0, 255}), 0u) << c.name << ": pixels not cleared";
    Framebuffer first;
    // A second framebuffer on level 0 shows whether drawing into the later level disturbed the
    // upload.
    first.attach(COLOR_ATTACHMENT0, tex);
    EXPECT_EQ(count_other(read_all(first), base_colour), 0u) << c.name << ": the first level changed";
    EXPECT_TRUE(near(read_pixel(first, 0, 0), base_colour, 0)) << c.name;
  }

  // A face and a layer of the other kinds alike.
  TextureCube cube;
  cube.storage(RGBA, 8, 3);
  Framebuffer face;
  // Face 2 at level 1 of an 8-texel cube, so width 8 >> 1 = 4.
  face.attach(COLOR_ATTACHMENT0, cube, TextureCube::enumerate_faces(2), 1);
  ASSERT_EQ(face.check_status(), FRAMEBUFFER_COMPLETE) << "cube face level 1";
  face.bind();
  painter.fill(orange, orange);
  Framebuffer::unbind();
  EXPECT_EQ(face.get_width(), 4u);
  EXPECT_EQ(count_other(read_all(face), drawn), 0u) << "cube face level 1";

  Texture3D volume;
  volume.storage(RGBA, 8, 8, 4);
  Framebuffer layer;
  layer.attach(COLOR_ATTACHMENT0, volume, 1, 1);
  ASSERT_EQ(layer.check_status(), FRAMEBUFFER_COMPLETE) << "volume layer 1 level 1";
  layer.bind();
  painter.fill(orange, orange);
  Framebuffer::unbind();
  EXPECT_EQ(count_other(read_all(layer), drawn), 0u) << "volume layer 1 level 1";
}

TEST_F(Framebuffers, ViewportSetByTheUserSurvivesAttachments) {
  Texture2D small, large;
  small.storage(RGBA, 64, 64, 1);
  large.storage(RGBA, 128, 32, 1);
  Framebuffer fb;
  fb.attach(COLOR_ATTACHMENT0, small);
  // Arguments are left, bottom, width and height, as read back from the viewport fields.
  fb.set_viewport(8, 4, 16, 20);
  // A larger image changes the size to 128 but leaves the viewport set by the user.
  fb.attach(COLOR_ATTACHMENT0, large);
  EXPECT_EQ(fb.get_width(), 128u);
  const Framebuffer::Viewport &vp = fb.get_viewport();
  EXPECT_EQ(std::vector<int>({vp.left, vp.bottom, int(vp.width), int(vp.height)}), std::vector<int>({8, 4, 16, 20}));
  {
    Recording recording;
    fb.bind();
    // Binding sends the stored viewport exactly once.
    auto calls = GLRecorder::get().calls_of("glViewport");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text(), "glViewport(8, 4, 16, 20)");
  }
  {
    Recording recording;
    // fb is still current, so resetting sends the whole 128 x 32 at once instead of waiting for a
    // bind.
    fb.reset_viewport();
    auto calls = GLRecorder::get().calls_of("glViewport");
    ASSERT_EQ(calls.size(), 1u) << "the current framebuffer's viewport waited";
    EXPECT_EQ(calls[0].text(), "glViewport(0, 0, 128, 32)");
  }
  // A whole viewport follows the size.
  fb.attach(COLOR_ATTACHMENT0, small);
  EXPECT_EQ(fb.get_viewport().width, 64u);
  GLint box[4];
  glGetIntegerv(GL_VIEWPORT, box);
  EXPECT_EQ(std::vector<int>(box, box + 4), std::vector<int>({0, 0, 64, 64}));
  Framebuffer::unbind();
}

TEST_F(Framebuffers, SystemFramebufferAndBindings) {
  const Framebuffer &sys = Framebuffer::system();
  EXPECT_EQ(sys.get_id(), 0u);
  // The test context's own surface is expected at 64 x 64.
  EXPECT_EQ(sys.get_width(), 64u);
  EXPECT_EQ(sys.get_height(), 64u);
  EXPECT_EQ(Framebuffer::current(), &sys);
  // The const_cast only reaches attach and detach, which must throw rather than change the default
  // framebuffer.
  Framebuffer &writable = const_cast<Framebuffer &>(sys);
  Renderbuffer rb;
  expect_throw<invalid_operation>([&] { writable.attach(COLOR_ATTACHMENT0, rb); }, "Framebuffer::attach",
                                  "system attach");
  expect_throw<invalid_operation>([&] { writable.detach(COLOR_ATTACHMENT0); }, "Framebuffer::detach",
                                  "system detach");

  // Binding what is current costs nothing.
  Framebuffer fb;
  Renderbuffer other;
  fb.bind();
  rb.bind();
  {
    Recording recording;
    fb.bind();
    rb.bind();
    // Rebinding what is current, including through current(), sends no GL call at all.
    Framebuffer::current()->bind();
    EXPECT_TRUE(GLRecorder::get().calls().empty()) << GLRecorder::get().text();
  }
  {
    // The guard binds other, then restores rb, the renderbuffer current before it.
    BindRestore<Renderbuffer> guard(other);
    EXPECT_EQ(get_int(GL_RENDERBUFFER_BINDING), GLint(other.get_id()));
  }
  EXPECT_EQ(Renderbuffer::current(), &rb);
  EXPECT_EQ(get_int(GL_RENDERBUFFER_BINDING), GLint(rb.get_id()));
  Renderbuffer::unbind();
  EXPECT_EQ(Renderbuffer::current(), nullptr);
  EXPECT_EQ(get_int(GL_RENDERBUFFER_BINDING), 0);
  // With none current the guard unbinds at its end, also when an exception
  // leaves its scope; on the current one it sends nothing at all.
  try {
    // Nothing is current here, so at its end the guard unbinds; unwinding from the throw runs that
    // too.
    BindRestore<Renderbuffer> guard(other);
    EXPECT_EQ(get_int(GL_RENDERBUFFER_BINDING), GLint(other.get_id()));
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error &) {
  }
  EXPECT_EQ(Renderbuffer::current(), nullptr);
  EXPECT_EQ(get_int(GL_RENDERBUFFER_BINDING), 0);
  other.bind();
  {
    Recording recording;
    { BindRestore<Renderbuffer> guard(other); }
    EXPECT_TRUE(GLRecorder::get().calls().empty()) << GLRecorder::get().text();
  }
  // The framebuffer guards: a scoped bind goes back to the system framebuffer.
  try {
    // fb was current before this scope, yet afterwards the system framebuffer is: this guard
    // always returns to the system one.
    ScopedBind<Framebuffer> scoped(fb);
    EXPECT_EQ(get_int(GL_FRAMEBUFFER_BINDING), GLint(fb.get_id()));
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error &) {
  }
  EXPECT_EQ(Framebuffer::current(), &sys);
  EXPECT_EQ(get_int(GL_FRAMEBUFFER_BINDING), 0);
  {
    // Destroying the bound renderbuffer leaves none current and binding 0.
    Renderbuffer doomed;
    doomed.bind();
  }
  EXPECT_EQ(Renderbuffer::current(), nullptr);
  EXPECT_EQ(get_int(GL_RENDERBUFFER_BINDING), 0);

  // Destroying the current framebuffer binds the system one, viewport and all.
  {
    Texture2D tex;
    tex.storage(RGBA, 16, 16, 1);
    Framebuffer doomed;
    doomed.attach(COLOR_ATTACHMENT0, tex);
    doomed.bind();
    EXPECT_EQ(get_int(GL_FRAMEBUFFER_BINDING), GLint(doomed.get_id()));
  }
  EXPECT_EQ(Framebuffer::current(), &sys);
  EXPECT_EQ(get_int(GL_FRAMEBUFFER_BINDING), 0);
  GLint box[4];
  glGetIntegerv(GL_VIEWPORT, box);
  // doomed's viewport was 16 x 16; the system framebuffer's 64 x 64 viewport is back.
  EXPECT_EQ(std::vector<int>(box, box + 4), std::vector<int>({0, 0, 64, 64}));
}

TEST_F(Framebuffers, AttachmentsWaitForTheNextBindWithoutDirectAccess) {
  Texture2D tex;
  tex.storage(RGBA, 8, 8, 1);
  Framebuffer fb;
  {
    Recording recording;
    fb.attach(COLOR_ATTACHMENT0, tex);
    // With direct access the attachment goes to GL at once; without it nothing is bound or sent
    // and the attachment waits as pending.
    if (ARB_direct_state_access) {
      EXPECT_EQ(GLRecorder::get().count("glNamedFramebufferTexture"), 1u) << GLRecorder::get().text();
      EXPECT_EQ(count_of({"glBindFramebuffer"}), 0u);
      EXPECT_EQ(fb.get_pending(), 0u);
    } else {
      EXPECT_EQ(count_of({"glBindFramebuffer", "glFramebufferTexture2D"}), 0u) << GLRecorder::get().text();
      EXPECT_EQ(fb.get_pending(), 1u);
    }
  }
  {
    Recording recording;
    fb.bind();
    // The bind sends the pending attachment and clears the count.
    EXPECT_EQ(count_of({"glFramebufferTexture2D"}), ARB_direct_state_access ? 0u : 1u) << GLRecorder::get().text();
    EXPECT_EQ(fb.get_pending(), 0u);
  }
  // Detaching a point never attached appends an entry and tells GL.
  {
    Recording recording;
    // fb is still bound from 556; on both roads the recorder sees one renderbuffer call within
    // this scope.
    fb.detach(COLOR_ATTACHMENT1);
    EXPECT_EQ(count_of({"glFramebufferRenderbuffer", "glNamedFramebufferRenderbuffer"}), 1u)
        << GLRecorder::get().text();
  }
  // The detached point is appended as a second entry, and a draw point with nothing attached keeps
  // the framebuffer complete.
  EXPECT_EQ(fb.get_attachments().size(), 2u);
  EXPECT_EQ(fb.check_status(), FRAMEBUFFER_COMPLETE);
  Framebuffer::unbind();

  // A texture without storage fails when the attachment reaches GL.
  Texture2D empty;
  Framebuffer late;
  // A texture without storage throws from Texture2D::allocate at attach time with direct access,
  // but only at the bind that sends the pending attachment without it.
  if (ARB_direct_state_access)
    expect_throw<invalid_operation>([&] { late.attach(COLOR_ATTACHMENT0, empty); }, "Texture2D::allocate", "attach");
  else {
    late.attach(COLOR_ATTACHMENT0, empty);
    expect_throw<invalid_operation>([&] { late.bind(); }, "Texture2D::allocate", "bind");
  }
  Framebuffer::unbind();
}

TEST_F(Framebuffers, DrawsReachTheFirstFourColourAttachments) {
  Sampler sampler;
  Painter painter;
  Texture2D first, second, fifth;
  for (Texture2D *t : {&first, &second, &fifth}) {
    t->storage(RGBA, 16, 16, 1);
    t->set_filter(NEAREST);
  }
  std::vector<unsigned char> blue(16 * 16 * 4, 0);
  // Starting at byte 2 and stepping by 4 sets blue and alpha of each pixel to 255.
  for (unsigned i = 2; i < blue.size(); i += 4)
    blue[i] = blue[i + 1] = 255;
  fifth.image(0, RGBA, UNSIGNED_BYTE, blue.data());
  Framebuffer fb;
  fb.attach(COLOR_ATTACHMENT0, first);
  fb.attach(COLOR_ATTACHMENT1, second);
  fb.attach(COLOR_ATTACHMENT4, fifth);
  fb.bind();
  // Draw buffers cover attachments 0 and 1 and reading uses 0; attachment 4 is not among them.
  EXPECT_EQ(get_int(GL_DRAW_BUFFER0), GL_COLOR_ATTACHMENT0);
  EXPECT_EQ(get_int(GL_DRAW_BUFFER1), GL_COLOR_ATTACHMENT1);
  EXPECT_EQ(get_int(GL_READ_BUFFER), GL_COLOR_ATTACHMENT0);
  const float red_colour[4] = {1, 0, 0, 1}, green_colour[4] = {0, 1, 0, 1};
  painter.fill(red_colour, green_colour);
  Framebuffer::unbind();
  EXPECT_TRUE(near(sampler.sample2d(first, 0.5f, 0.5f), {255, 0, 0, 255}));
  EXPECT_TRUE(near(sampler.sample2d(second, 0.5f, 0.5f), {0, 255, 0, 255}));
  // Attachment 4 must keep its uploaded blue, not take either painter colour.
  EXPECT_TRUE(near(sampler.sample2d(fifth, 0.5f, 0.5f), {0, 0, 255, 255})) << "attachment 4 was drawn to";

  // A depth-only framebuffer draws and reads no colour.
  Texture2D depth;
  depth.storage(DEPTH_COMPONENT, 16, 16, 1);
  Framebuffer shadow;
  shadow.attach(DEPTH_ATTACHMENT, depth);
  shadow.bind();
  // With no colour attachment, both draw and read buffers must be GL_NONE.
  EXPECT_EQ(get_int(GL_DRAW_BUFFER), GL_NONE);
  EXPECT_EQ(get_int(GL_READ_BUFFER), GL_NONE);
  EXPECT_EQ(shadow.check_status(), FRAMEBUFFER_COMPLETE);
  Framebuffer::unbind();
}

TEST_F(Framebuffers, ClearBindsForItsLengthOnly) {
  Sampler sampler;
  Texture2D tex;
  tex.storage(RGBA, 4, 4, 1);
  tex.set_filter(NEAREST);
  Framebuffer fb;
  fb.attach(COLOR_ATTACHMENT0, tex);
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  {
    Recording recording;
    fb.clear(COLOR_BUFFER_BIT);
    std::vector<std::string> binds;
    for (const auto &call : GLRecorder::get().calls())
      if (call.name == "glBindFramebuffer" || call.name == "glClear")
        binds.push_back(call.text());
    // The recorder prints enums in decimal: 36160 is GL_FRAMEBUFFER and 16384 is
    // GL_COLOR_BUFFER_BIT; the clear binds fb, clears and binds 0 again.
    EXPECT_EQ(binds, (std::vector<std::string>{"glBindFramebuffer(36160, " + std::to_string(fb.get_id()) + ")",
                                               "glClear(16384)", "glBindFramebuffer(36160, 0)"}));
  }
  glClearColor(0, 0, 0, 0);
  EXPECT_EQ(Framebuffer::current(), &Framebuffer::system());
  // The clear colour 0.2, 0.4, 0.6 times 255 gives 51, 102, 153.
  EXPECT_TRUE(near(sampler.sample2d(tex, 0.5f, 0.5f), {51, 102, 153, 255}));

  Framebuffer empty;
  EXPECT_EQ(empty.check_status(), FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT);
  // The exception carries GL's incomplete reason, and the failed check leaves the system
  // framebuffer current.
  expect_throw<framebuffer_incomplete>([&] { empty.require_complete(); }, "missing attachment", "empty");
  EXPECT_EQ(Framebuffer::current(), &Framebuffer::system());
}

TEST_F(Framebuffers, BlitsCopyAndScale) {
  // Texel (x, y) of the source: red 200 on odd columns plus 40 on odd rows.
  Texture2D big;
  big.storage(RGBA, 512, 512, 1);
  std::vector<unsigned char> pixels(512 * 512 * 4);
  for (unsigned y = 0; y < 512; ++y)
    for (unsigned x = 0; x < 512; ++x) {
      unsigned char *p = &pixels[(y * 512 + x) * 4];
      // Red is 0, 40, 200 or 240 depending on column and row parity, e.g. texel (1, 1) is 240.
      p[0] = static_cast<unsigned char>((x % 2) * 200 + (y % 2) * 40);
      p[1] = 10;
      p[2] = 20;
      p[3] = 255;
    }
  big.image(0, RGBA, UNSIGNED_BYTE, pixels.data());
  Texture2D small;
  small.storage(RGBA, 256, 256, 1);
  Framebuffer src, dst;
  src.attach(COLOR_ATTACHMENT0, big);
  dst.attach(COLOR_ATTACHMENT0, small);
  // The last argument picks linear filtering: a 512 to 256 halving averages each 2 x 2 block to (0
  // + 200 + 40 + 240) / 4 = 120.
  dst.blit_from(src, COLOR_BUFFER_BIT, true);
  // Linear halving averages each 2 x 2 block.
  for (int at : {0, 17, 128, 255})
    EXPECT_TRUE(near(read_pixel(dst, at, 255 - at), {120, 10, 20, 255}, 2)) << "at " << at;
  dst.blit_from(src, COLOR_BUFFER_BIT, false);
  Rgba nearest = read_pixel(dst, 40, 40);
  // Nearest filtering picks one texel of the block, so only the four pattern values may appear.
  EXPECT_TRUE(nearest[0] == 0 || nearest[0] == 40 || nearest[0] == 200 || nearest[0] == 240) << text(nearest);
  // An unscaled rectangle lands texel for texel.
  dst.blit_from(src, 0, 0, 4, 4, 10, 20, COLOR_BUFFER_BIT);
  EXPECT_TRUE(near(read_pixel(dst, 10, 20), {0, 10, 20, 255}, 0));
  // Destination (10, 20) takes source (0, 0), red 0, and (11, 21) takes source (1, 1), red 240.
  EXPECT_TRUE(near(read_pixel(dst, 11, 21), {240, 10, 20, 255}, 0));
  dst.blit_from(src, 0, 0, 2, 2, 100, 100, 104, 104, COLOR_BUFFER_BIT, false);
  // Source 2 x 2 scaled to 4 x 4 at (100, 100) with nearest filtering: (102, 101) maps to source
  // (1, 0), red 200.
  EXPECT_TRUE(near(read_pixel(dst, 102, 101), {200, 10, 20, 255}, 0));

  // Afterwards the framebuffer that was current is bound for both, and its
  // viewport is left alone.
  Framebuffer::system().bind();
  {
    Recording recording;
    dst.blit_from(src, COLOR_BUFFER_BIT, true);
    EXPECT_EQ(GLRecorder::get().count("glViewport"), 0u);
  }
  EXPECT_EQ(Framebuffer::current(), &Framebuffer::system());
  // Both draw and read bindings return to the framebuffer current before the blit, here 0.
  EXPECT_EQ(get_int(GL_DRAW_FRAMEBUFFER_BINDING), 0);
  EXPECT_EQ(get_int(GL_READ_FRAMEBUFFER_BINDING), 0);

  // A source whose attachments still wait is brought up to date first.
  Texture2D fresh;
  fresh.storage(RGBA, 256, 256, 1);
  std::vector<unsigned char> grey(256 * 256 * 4, 77);
  fresh.image(0, RGBA, UNSIGNED_BYTE, grey.data());
  Framebuffer waiting;
  waiting.attach(COLOR_ATTACHMENT0, fresh);
  Texture2D target_tex;
  target_tex.storage(RGBA, 256, 256, 1);
  Framebuffer target;
  target.attach(COLOR_ATTACHMENT0, target_tex);
  target.blit_from(waiting, COLOR_BUFFER_BIT, false);
  // The blit sends the waiting attachments of both source and target first, so grey 77 reaches the
  // target in every channel, alpha included.
  EXPECT_EQ(waiting.get_pending(), 0u);
  EXPECT_EQ(target.get_pending(), 0u);
  EXPECT_TRUE(near(read_pixel(target, 100, 100), {77, 77, 77, 77}, 0));
  EXPECT_EQ(Framebuffer::current(), &Framebuffer::system());
  EXPECT_EQ(get_int(GL_FRAMEBUFFER_BINDING), 0);
}

TEST_F(Framebuffers, LayersAndFacesAsAttachments) {
  VolumeSampler sampler;
  TextureCube cube;
  cube.storage(RGBA, 8, 1);
  cube.set_filter(NEAREST);
  Framebuffer fb;
  for (unsigned i = 0; i < 6; ++i) {
    fb.attach(COLOR_ATTACHMENT0, cube, TextureCube::enumerate_faces(i));
    // The attachment records the face index as its layer.
    EXPECT_EQ(fb.get_attachments()[0].layer, i);
    // Face i is cleared to i * 40 + 20, from 20 to 220, so each face is told apart when sampled.
    float v = (i * 40 + 20) / 255.0f;
    glClearColor(v, v, v, 1);
    fb.clear(COLOR_BUFFER_BIT);
  }
  glClearColor(0, 0, 0, 0);
  EXPECT_EQ(fb.get_width(), 8u);
  for (unsigned i = 0; i < 6; ++i) {
    int v = int(i * 40 + 20);
    EXPECT_TRUE(near(sampler.cube(cube, TextureCube::get_face_direction(TextureCube::enumerate_faces(i))),
                     {v, v, v, 255}))
        << "face " << i;
  }

  Texture3D volume;
  volume.storage(RGBA, 4, 4, 4, 1);
  volume.set_filter(NEAREST);
  Texture2DArray array;
  array.storage(RGBA, 4, 2, 3, 1);
  array.set_filter(NEAREST);
  Framebuffer layers;
  for (unsigned z = 0; z < 4; ++z) {
    layers.attach(COLOR_ATTACHMENT0, volume, z);
    glClearColor(z * 0.25f, 0, 0, 1);
    layers.clear(COLOR_BUFFER_BIT);
  }
  for (unsigned z = 0; z < 3; ++z) {
    layers.attach(COLOR_ATTACHMENT0, array, z);
    glClearColor(0, z * 0.25f, 0, 1);
    layers.clear(COLOR_BUFFER_BIT);
  }
  glClearColor(0, 0, 0, 0);
  // The last attachment is the 4 x 2 array layer, so it sets the size.
  EXPECT_EQ(std::vector<unsigned>({layers.get_width(), layers.get_height()}), std::vector<unsigned>({4, 2}));
  for (unsigned z = 0; z < 4; ++z)
    EXPECT_TRUE(near(sampler.volume(volume, 0.5f, 0.5f, (z + 0.5f) / 4), {int(z * 255 / 4.0 + 0.5), 0, 0, 255}))
        << "volume layer " << z;
  for (unsigned z = 0; z < 3; ++z)
    EXPECT_TRUE(near(sampler.volume(array, 0.5f, 0.5f, float(z)), {0, int(z * 255 / 4.0 + 0.5), 0, 255}))
        << "array layer " << z;
}

TEST_F(Framebuffers, RenderbufferStorageAndSamples) {
  unsigned max = Renderbuffer::get_max_samples();
  ASSERT_GT(max, 0u) << "no multisampling here";
  Renderbuffer rb;
  // A sample count of 0 gives plain storage, still sized 8 x 4.
  rb.storage_multisample(0, RGBA, 8, 4);
  EXPECT_EQ(std::vector<unsigned>({rb.get_width(), rb.get_height()}), std::vector<unsigned>({8, 4}));
  rb.storage_multisample(max, RGBA, 8, 8);
  GLint samples = 0;
  rb.bind();
  Kvt::GL::glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
  // GL may give more samples than asked, so only a lower bound is checked.
  EXPECT_GE(unsigned(samples), max);
  // One sample more than the maximum throws out_of_range before GL is asked.
  expect_throw<std::out_of_range>([&] { rb.storage_multisample(max + 1, RGBA, 8, 8); },
                                  "Renderbuffer::storage_multisample", "one sample more");
  // The renderbuffer that was current stays current across storage.
  Renderbuffer other;
  {
    Recording recording;
    // Storage on another renderbuffer binds it only for the call, leaving rb current in both the
    // class and GL.
    other.storage(DEPTH_COMPONENT, 4, 4);
  }
  EXPECT_EQ(Renderbuffer::current(), &rb);
  EXPECT_EQ(get_int(GL_RENDERBUFFER_BINDING), GLint(rb.get_id()));
}

// Names made and deleted of each kind while recording.
inline int name_balance(const char *made_gen, const char *made_create, const char *deleted) {
  // args[0] of each gen, create or delete call is its name count; made minus deleted is 0 when
  // every name made was deleted.
  GLRecorder &rec = GLRecorder::get();
  int made = 0;
  for (const char *name : {made_gen, made_create})
    for (const auto &call : rec.calls_of(name))
      made += int(call.args[0].i);
  int gone = 0;
  for (const auto &call : rec.calls_of(deleted))
    gone += int(call.args[0].i);
  return made - gone;
}

TEST_F(Framebuffers, RenderTargetsOfTexturesAndRenderbuffers) {
  Sampler sampler;
  Painter painter;
  // The comma operator builds the format: a colour output stored as RGB16F, then a depth output.
  RenderTarget target(32, 16, (RenderTargetFormat(RENDER_COLOR), RGB16F, RENDER_DEPTH));
  EXPECT_EQ(target.get_samples(), 0u);
  EXPECT_EQ(target.get_framebuffer().get_width(), 32u);
  const Texture2D &colour = target.get_target_texture(0u);
  EXPECT_EQ(colour.get_format(), RGB16F);
  // Target textures start with nearest filtering and edge clamping.
  EXPECT_EQ(colour.get_min_filter(), NEAREST);
  EXPECT_EQ(colour.get_wrap_s(), CLAMP_TO_EDGE);
  EXPECT_EQ(&target.get_target_texture(RENDER_COLOR), &colour);
  EXPECT_EQ(target.get_target_texture(RENDER_DEPTH).get_format(), get_output_pixelformat(RENDER_DEPTH));
  // Index 2 is past the two outputs and throws out_of_range; an absent output asked for by kind
  // throws key_error naming it.
  expect_throw<std::out_of_range>([&] { target.get_target_texture(2u); }, "RenderTarget::get_target_texture",
                                  "past the outputs");
  try {
    target.get_target_texture(RenderOutput(0x13));
    ADD_FAILURE() << "no second colour output, but found";
  } catch (const Kvt::key_error &e) {
    EXPECT_NE(std::string(e.what()).find("RenderOutput(0x13)"), std::string::npos) << e.what();
  }
  target.set_texture_filter(LINEAR);
  EXPECT_EQ(colour.get_min_filter(), LINEAR);
  target.set_texture_filter(NEAREST);

  target.get_framebuffer().bind();
  const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  painter.fill(orange, orange);
  Framebuffer::unbind();
  // Orange 1, 0.5, 0 becomes 255, 128, 0, with 127.5 rounded up.
  EXPECT_TRUE(near(sampler.sample2d(colour, 0.5f, 0.5f), {255, 128, 0, 255}));

  // Unsized outputs give unsized storage.
  RenderTarget plain(4, 4, (RenderTargetFormat(RENDER_COLOR), RGB));
  EXPECT_EQ(get_unsized_pixelformat(plain.get_target_texture(0u).get_format()), RGB);

  // No outputs: GL's own reason.
  expect_throw<framebuffer_incomplete>([] { RenderTarget empty(4, 4, RenderTargetFormat()); },
                                       "missing attachment", "empty format");

  // Multisampled targets hold renderbuffers and resolve into textures.
  unsigned max = Renderbuffer::get_max_samples();
  ASSERT_GE(max, 4u);
  RenderTargetFormat format = (RenderTargetFormat(RENDER_COLOR), RGBA8, RENDER_DEPTH);
  RenderTarget ms(64, 64, 4, format);
  RenderTarget resolved(64, 64, format);
  RenderTarget single(64, 64, format);
  expect_throw<invalid_operation>([&] { ms.get_target_texture(0u); }, "RenderTarget::get_target_texture",
                                  "multisampled");
  ms.set_texture_filter(LINEAR);
  for (RenderTarget *t : {&ms, &single}) {
    t->get_framebuffer().clear(COLOR_BUFFER_BIT | DEPTH_BUFFER_BIT);
    t->get_framebuffer().bind();
    painter.triangle();
  }
  // Resolving the four-sample target blits it into the textured one.
  resolved.blit_from(ms);
  Framebuffer::unbind();
  // Inside and outside the triangle the two agree exactly; along its edge
  // the resolved pixels blend, but stay near the single-sample ones.
  std::vector<unsigned char> a = read_reds(resolved.get_framebuffer(), 64, 64);
  std::vector<unsigned char> b = read_reds(single.get_framebuffer(), 64, 64);
  // a[0] is the bottom-left pixel, inside the triangle; the last is the top-right pixel, outside
  // it.
  EXPECT_EQ(a[0], 255);
  EXPECT_EQ(a[64 * 64 - 1], 0);
  int total = 0, edge = 0, off_edge_faults = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      int ra = a[y * 64 + x], rb = b[y * 64 + x];
      total += std::abs(ra - rb);
      // The triangle's edge is x + y = 63; pixels more than 1 off it must match within 1, and
      // pixels on it with blended red count as edge.
      if (std::abs(x + y - 63) > 1)
        off_edge_faults += std::abs(ra - rb) > 1;
      else if (ra > 5 && ra < 250)
        ++edge;
    }
  EXPECT_EQ(off_edge_faults, 0);
  // The mean absolute difference over all 4096 pixels stays under 4, bounding how far the blended
  // edge strays.
  EXPECT_LT(total / (64.0 * 64.0), 4.0);
  EXPECT_GT(edge, 10) << "no blended edge: the target wasn't multisampled";

  // A constructor that fails leaves no GL object behind.
  {
    Recording recording;
    // The sample count is checked after some renderbuffers already exist, so the failure must
    // delete them.
    expect_throw<std::out_of_range>([&] { RenderTarget too_many(8, 8, max + 1, format); },
                                    "Renderbuffer::storage_multisample", "too many samples");
    EXPECT_EQ(name_balance("glGenRenderbuffers", "glCreateRenderbuffers", "glDeleteRenderbuffers"), 0);
    EXPECT_EQ(name_balance("glGenFramebuffers", "glCreateFramebuffers", "glDeleteFramebuffers"), 0);
    // At least one delete shows the balance came from cleanup, not from nothing having been made.
    EXPECT_GT(GLRecorder::get().count("glDeleteRenderbuffers"), 0u) << GLRecorder::get().text();
  }
}

} // namespace framebuffer_cases

#endif
