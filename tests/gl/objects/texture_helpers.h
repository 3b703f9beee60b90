#ifndef KVT_TESTS_GL_OBJECTS_TEXTURE_HELPERS_H
#define KVT_TESTS_GL_OBJECTS_TEXTURE_HELPERS_H
// What the texture tests share: a sampler that reads textures back through a
// shader, images made in memory, a stand-in resource manager, and the fixture.

#include "gl/objects/buffer.h"
#include "gl/objects/texture1d.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texturing.h"
#include "gl/objects/texunit.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extensions.h"
#include "gl/platform/pixelstore.h"
#include "gl/resources/resourcemanager.h"
#include "gl/resources/resources.h"

#include "core/except.h"
#include "datafile/collection.h"
#include "datafile/directorysource.h"
#include "datafile/except.h"
#include "datafile/parser.h"
#include "graphics/imageloader.h"
#include "io/memory.h"
#include "tests/common/messageof.h"
#include "tools/datatool/binarywriter.h"

#include "../../common/scratchfiles.h"
#include "../common/glenvironment.h"
#include "../common/glrecorder.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace texture_cases {

using namespace Kvt::GL;
using KvtTest::GLRecorder;
using KvtTest::Recording;
using Rgba = std::array<int, 4>;

inline std::string text(const Rgba &c) {
  return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
         std::to_string(c[3]) + ")";
}

// Colours read back from an 8-bit framebuffer: one step of rounding allowed.
inline ::testing::AssertionResult near(const Rgba &got, const Rgba &want, int tolerance = 1) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(got[i] - want[i]) > tolerance)
      return ::testing::AssertionFailure() << "got " << text(got) << ", want " << text(want);
  return ::testing::AssertionSuccess();
}

// Every entry point the texture code reaches through the table, recorded.
inline void hook_entry_points() {
  KVT_GL_HOOK(ARB_multitexture, glActiveTexture);
  KVT_GL_HOOK(ARB_direct_state_access, glTextureParameteri);
  KVT_GL_HOOK(ARB_direct_state_access, glTextureParameterf);
  KVT_GL_HOOK(ARB_direct_state_access, glTextureParameteriv);
  KVT_GL_HOOK(ARB_direct_state_access, glBindTextureUnit);
  KVT_GL_HOOK(ARB_direct_state_access, glTextureStorage1D);
  KVT_GL_HOOK(ARB_direct_state_access, glTextureStorage2D);
  KVT_GL_HOOK(ARB_direct_state_access, glTextureSubImage1D);
  KVT_GL_HOOK(ARB_direct_state_access, glTextureSubImage2D);
  KVT_GL_HOOK(ARB_direct_state_access, glGenerateTextureMipmap);
  KVT_GL_HOOK(ARB_direct_state_access, glUnmapNamedBuffer);
  KVT_GL_HOOK(ARB_texture_storage, glTexStorage1D);
  KVT_GL_HOOK(ARB_texture_storage, glTexStorage2D);
  KVT_GL_HOOK(EXT_framebuffer_object, glGenerateMipmap);
  KVT_GL_HOOK(OES_mapbuffer, glUnmapBuffer);
  KVT_GL_HOOK(KVT_texture1D, glTexImage1D);
  KVT_GL_HOOK(KVT_texture1D, glTexSubImage1D);
}

// The names of the recorded calls that upload or allocate texture data.
inline unsigned upload_calls() {
  GLRecorder &rec = GLRecorder::get();
  unsigned n = 0;
  for (const char *name : {"glTexImage1D", "glTexImage2D", "glTexSubImage1D", "glTexSubImage2D", "glTextureSubImage1D",
                           "glTextureSubImage2D", "glTexStorage1D", "glTexStorage2D", "glTextureStorage1D",
                           "glTextureStorage2D"})
    n += rec.count(name);
  return n;
}

// Compiles and links a vertex and a fragment shader into a program; what
// names the program in the failure messages.
inline GLuint link_program(const char *vs, const char *fs, const char *what) {
  GLuint program = Kvt::GL::glCreateProgram();
  for (auto [type, source] : {std::pair<GLenum, const char *>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
    GLuint shader = Kvt::GL::glCreateShader(type);
    Kvt::GL::glShaderSource(shader, 1, &source, nullptr);
    Kvt::GL::glCompileShader(shader);
    GLint ok = 0;
    Kvt::GL::glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_TRUE(ok) << what << " shader didn't compile";
    Kvt::GL::glAttachShader(program, shader);
    Kvt::GL::glDeleteShader(shader);
  }
  Kvt::GL::glLinkProgram(program);
  GLint ok = 0;
  Kvt::GL::glGetProgramiv(program, GL_LINK_STATUS, &ok);
  EXPECT_TRUE(ok) << what << " program didn't link";
  return program;
}

// Draws one pixel from a texture with textureLod and reads it back: 2D
// textures on unit 0, 1D on unit 1.
class Sampler {
public:
  Sampler() {
    // Loads the shader entry points.
    Require shaders(ARB_shader_objects);
    // The quad's corners from the vertex number: no vertex data.
    const char *vs = "#version 130\n"
                     "void main() {\n"
                     "  gl_Position = vec4(float(gl_VertexID & 1) * 2.0 - 1.0, float(gl_VertexID >> 1) * 2.0 - 1.0, 0, 1);\n"
                     "}\n";
    const char *fs = "#version 130\n"
                     "uniform sampler2D tex2;\nuniform sampler1D tex1;\nuniform int dim;\n"
                     "uniform vec2 uv;\nuniform float lod;\n"
                     "void main() {\n"
                     "  gl_FragColor = dim == 1 ? textureLod(tex1, uv.x, lod) : textureLod(tex2, uv, lod);\n"
                     "}\n";
    program = link_program(vs, fs, "sampler");
  }
  ~Sampler() { Kvt::GL::glDeleteProgram(program); }

  Rgba sample2d(const Texture &tex, float u, float v, float lod = 0) { return sample(tex, 2, u, v, lod); }
  Rgba sample1d(const Texture &tex, float u, float lod = 0) { return sample(tex, 1, u, 0, lod); }

private:
  GLuint program = 0;

  Rgba sample(const Texture &tex, int dim, float u, float v, float lod) {
    tex.bind_to(dim == 2 ? 0 : 1, false);
    Kvt::GL::glUseProgram(program);
    Kvt::GL::glUniform1i(Kvt::GL::glGetUniformLocation(program, "tex2"), 0);
    Kvt::GL::glUniform1i(Kvt::GL::glGetUniformLocation(program, "tex1"), 1);
    Kvt::GL::glUniform1i(Kvt::GL::glGetUniformLocation(program, "dim"), dim);
    Kvt::GL::glUniform2f(Kvt::GL::glGetUniformLocation(program, "uv"), u, v);
    Kvt::GL::glUniform1f(Kvt::GL::glGetUniformLocation(program, "lod"), lod);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    Kvt::GL::glUseProgram(0);
    unsigned char px[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return {px[0], px[1], px[2], px[3]};
  }
};

// An image made in memory, through a decoder that hands over prepared data.
class MadeImage : public Kvt::Graphics::ImageLoader {
public:
  Kvt::Graphics::Image::Data data;
  void load(Kvt::Graphics::Image::Data &out) override { out = data; }
};

// A w x h image of the layout, stride bytes per row (padding filled with
// 0xEE), pixel (x, y) from the function.
inline Kvt::Graphics::Image make_image(Kvt::Graphics::PixelFormat layout, unsigned w, unsigned h, unsigned stride,
                                       const std::function<std::vector<unsigned char>(unsigned, unsigned)> &pixel) {
  MadeImage made;
  made.data.allocate(layout, w, h, stride);
  std::fill(made.data.pixels, made.data.pixels + std::size_t(h) * stride, char(0xEE));
  unsigned size = Kvt::Graphics::get_pixel_size(layout);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      std::vector<unsigned char> p = pixel(x, y);
      for (unsigned i = 0; i < size; ++i)
        made.data.row(y)[x * size + i] = static_cast<char>(p[i]);
    }
  Kvt::Graphics::Image img;
  img.load(made);
  return img;
}

// A 24-bit uncompressed BMP file, bottom-up rows, pixel (x, y) as RGB.
inline std::string bmp24(unsigned w, unsigned h, const std::function<Rgba(unsigned, unsigned)> &pixel) {
  unsigned row = (w * 3 + 3) / 4 * 4;
  unsigned size = 54 + row * h;
  std::string out(size, '\0');
  auto put = [&](unsigned at, unsigned value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
      out[at + i] = static_cast<char>(value >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, w, 4);
  put(22, h, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, row * h, 4);
  put(38, 2835, 4);
  put(42, 2835, 4);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      Rgba c = pixel(x, y);
      unsigned at = 54 + y * row + x * 3;
      out[at] = static_cast<char>(c[2]);
      out[at + 1] = static_cast<char>(c[1]);
      out[at + 2] = static_cast<char>(c[0]);
    }
  return out;
}

// Stands in for the resource manager: records, loaded states and uses, and
// steps a load as the manager does.
class FakeManager : public ResourceManager {
public:
  std::map<const Resource *, ManagedResource> records;
  std::vector<const Resource *> used;
  unsigned steps = 0;

  void add_resource(Resource &r) override {
    if (records.count(&r))
      throw Kvt::key_error(std::string("resource"));
    records[&r].resource = &r;
  }
  void remove_resource(Resource &r) override { records.erase(&r); }
  ManagedResource *get_managed_resource(const Resource &r) override {
    auto i = records.find(&r);
    if (i == records.end())
      throw Kvt::key_error(std::string("resource"));
    return &i->second;
  }
  bool is_resource_loaded(const Resource &r) const override {
    auto i = records.find(&r);
    return i != records.end() && i->second.state == ManagedResource::LOADED;
  }
  void resource_used(const Resource &r) override { used.push_back(&r); }

  // Runs every step of the resource's loader, each on the thread it asks for
  // (here all on this one), and counts them.
  void load(Resource &r, Kvt::IO::Seekable &io, const Resources *res = nullptr) {
    std::unique_ptr<Resource::AsyncLoader> loader(r.load(io, res));
    ASSERT_NE(loader, nullptr);
    records[&r].state = ManagedResource::LOADING;
    steps = 0;
    bool done = false;
    while (!done && steps < 100) {
      done = loader->process();
      ++steps;
    }
    records[&r].state = ManagedResource::LOADED;
  }
  void unload(Resource &r) {
    r.unload();
    records[&r].state = ManagedResource::NOT_LOADED;
  }
};

// The collection of the item tests: 1D and 2D texture items, and the files of
// one directory.
class TextureCollection : public Resources {
public:
  Kvt::DataFile::DirectorySource files;
  explicit TextureCollection(const std::string &dir) {
    add_type<Texture1D>().keyword("texture1d").suffix(".tex1d");
    add_type<Texture2D>().keyword("texture2d").suffix(".tex2d");
    files.add_directory(dir);
    add_source(files);
  }
};

inline std::string to_binary(const std::string &text) {
  std::ostringstream out;
  Kvt::IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
  Kvt::DataTool::BinaryWriter writer(out, 32);
  writer.write_all(mem, "writer");
  return out.str();
}

template <typename L, typename T>
void load_text(T &tex, const std::string &input) {
  Kvt::IO::Memory mem(input.data(), static_cast<unsigned>(input.size()));
  Kvt::DataFile::Parser parser(mem, "item");
  L loader(tex);
  loader.load(parser);
}

using KvtTest::expect_throw;

struct Textures : ::testing::Test {
  static void SetUpTestSuite() { hook_entry_points(); }
  void TearDown() override {
    for (unsigned i = 0; i < 4; ++i)
      Texture::unbind_from(i);
    Texturing::unbind();
    GLRecorder::get().clear_injections();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
};

} // namespace texture_cases

#endif
