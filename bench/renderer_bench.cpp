// A frame of 10,000 draws of a small mesh through the renderer, one
// program and two alternating materials, against a hand-written GL loop
// making the calls such a frame comes down to: per draw the other material's
// uniform block, the model and normal matrices and the draw itself. The
// viewport is 1x1, so that rasterisation costs next to nothing; the
// renderer's frame may not allocate.

#include "gl/objects/batch.h"
#include "gl/objects/buffer.h"
#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/platform/matrix.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/render/camera.h"
#include "gl/render/light.h"
#include "gl/render/lighting.h"
#include "gl/render/material.h"
#include "gl/render/renderer.h"
#include "gl/resources/resources.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "glbench.h"
#include "glframes.h"

namespace {

using namespace Kvt::GL;

const unsigned DRAWS = 10000;

struct Setup : KvtBench::GLWindow {
  std::unique_ptr<Program> program;
  std::unique_ptr<Mesh> mesh;
  Camera camera;
  Light light;
  Lighting lighting;
  Material materials[2];
  std::vector<Matrix> models;

  static Setup *get() {
    static std::unique_ptr<Setup> setup = [] {
      auto s = KvtBench::open_gl<Setup>(16, 16, KvtBench::Timed::CALLS);
      if (!s)
        return s;
      glViewport(0, 0, 1, 1);
      Resources::get_builtins().add_object("kvt_bench_renderer_lit.glsl", "import singlepass;\n"
                                                                          "const bool use_lighting = true;\n");
      s->program = std::make_unique<Program>("kvt_bench_renderer_lit.glsl");
      s->mesh = std::make_unique<Mesh>((NORMAL3, VERTEX3));
      {
        MeshBuilder b(*s->mesh);
        b.normal(0, 0, 1);
        b.begin(TRIANGLES);
        b.vertex(-1, -1);
        b.vertex(1, -1);
        b.vertex(-1, 1);
        b.vertex(1, -1);
        b.vertex(1, 1);
        b.vertex(-1, 1);
        b.end();
      }
      s->camera.set_orthographic(2, 2);
      s->lighting.attach(0, s->light);
      s->materials[1].set_diffuse(Color(0.1f, 0.2f, 0.3f, 1));
      for (unsigned i = 0; i < DRAWS; ++i)
        s->models.push_back(Matrix::translation(Matrix::Vector3(0.0001f * i, 0, -2)) *
                            Matrix::rotation(0.0001f * i, Matrix::Vector3(0, 0, 1)));
      return s;
    }();
    return setup.get();
  }
};

// The bytes of the range bound at the binding point of the program's block.
std::vector<unsigned char> bound_block(const Program &program, const std::string &name) {
  const Program::UniformBlockInfo &info = program.get_uniform_block_info(name);
  GLint id = 0, start = 0, size = 0;
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, static_cast<GLuint>(info.bind_point), &id);
  glGetIntegeri_v(GL_UNIFORM_BUFFER_START, static_cast<GLuint>(info.bind_point), &start);
  glGetIntegeri_v(GL_UNIFORM_BUFFER_SIZE, static_cast<GLuint>(info.bind_point), &size);
  std::vector<unsigned char> bytes;
  if (!id || size <= 0 || !ARB_direct_state_access)
    return bytes;
  bytes.resize(static_cast<std::size_t>(size));
  Kvt::GL::glGetNamedBufferSubData(static_cast<GLuint>(id), start, size, bytes.data());
  return bytes;
}

void BM_Frame_Kvt(benchmark::State &state) {
  Setup *s = KvtBench::gl_setup<Setup>(state);
  if (!s)
    return;
  Renderer r(&s->camera);
  r.set_lighting(&s->lighting);
  r.set_shader_program(s->program.get());
  const Matrix view = r.get_matrix();
  auto frame = [&] {
    for (unsigned i = 0; i < DRAWS; ++i) {
      r.push_state();
      r.set_matrix(view * s->models[i]);
      r.set_material(&s->materials[i & 1]);
      s->mesh->draw(r);
      r.pop_state();
    }
  };
  KvtBench::measure_frames(state, frame);
  state.counters["min_ratio"] = 0.75;
}
BENCHMARK(BM_Frame_Kvt)->Unit(benchmark::kMillisecond);

// The same frame as plain GL: everything bound once, then per draw the two
// material's block range, the two matrices and the draw. The blocks hold the
// engine's values, so that the draws shade alike.
void BM_Frame_Base(benchmark::State &state) {
  Setup *s = KvtBench::gl_setup<Setup>(state);
  if (!s)
    return;
  // Lets the engine set up the program's blocks and the mesh's vertex array
  // object once, as a hand-written program would at load time. The renderer
  // lives on through the frames: its data holds the transform and lighting
  // blocks, which stay bound, so that the draws project and light as the
  // engine's do (without them the projection is zero and nothing is drawn).
  Renderer setup(&s->camera);
  setup.set_lighting(&s->lighting);
  setup.set_shader_program(s->program.get());
  // Each material drawn once, so that its block's bytes can be copied for
  // the frames below: they shade with the same materials as the engine's.
  std::vector<unsigned char> material_bytes[2];
  for (unsigned m = 0; m < 2; ++m) {
    setup.set_material(&s->materials[m]);
    s->mesh->draw(setup);
    material_bytes[m] = bound_block(*s->program, "Material");
  }
  setup.end();
  s->program->bind();
  s->mesh->bind();
  const GLint model_location = s->program->get_uniform_location("eye_obj_matrix");
  const GLint normal_location = s->program->get_uniform_location("eye_obj_normal_matrix");
  // Two buffers holding the material blocks, bound in turn.
  const Program::UniformBlockInfo *block = nullptr;
  for (const auto &b : s->program->get_uniform_blocks())
    if (b.second.name == "Material")
      block = &b.second;
  if (!block) {
    state.SkipWithError("no Material block");
    return;
  }
  GLuint buffers[2] = {};
  glGenBuffers(2, buffers);
  for (unsigned m = 0; m < 2; ++m) {
    if (material_bytes[m].size() != block->data_size) {
      state.SkipWithError("no Material block bound");
      return;
    }
    glBindBuffer(GL_UNIFORM_BUFFER, buffers[m]);
    glBufferData(GL_UNIFORM_BUFFER, block->data_size, material_bytes[m].data(), GL_STATIC_DRAW);
  }
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  const Batch &batch = s->mesh->get_batches().front();
  const Matrix view = s->camera.get_view_matrix();
  float normal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  auto frame = [&] {
    for (unsigned i = 0; i < DRAWS; ++i) {
      const Matrix m = view * s->models[i];
      // A rotation about Z: its normal matrix is its own 3x3 part.
      normal[0] = m(0, 0);
      normal[1] = m(1, 0);
      normal[3] = m(0, 1);
      normal[4] = m(1, 1);
      glBindBufferRange(GL_UNIFORM_BUFFER, block->bind_point, buffers[i & 1], 0, block->data_size);
      glUniformMatrix4fv(model_location, 1, GL_FALSE, m.data());
      glUniformMatrix3fv(normal_location, 1, GL_FALSE, normal);
      Kvt::GL::glDrawRangeElements(GL_TRIANGLES, batch.get_min_index(), batch.get_max_index(), batch.size(),
                          batch.get_data_type(), nullptr);
    }
  };
  frame();
  glFinish();
  for (auto _ : state)
    frame();
  glFinish();
  glDeleteBuffers(2, buffers);
  Mesh::unbind();
  // The engine's records of what GL holds no longer do.
  s->program->link();
  Program::unbind();
}
BENCHMARK(BM_Frame_Base)->Unit(benchmark::kMillisecond);

} // namespace
