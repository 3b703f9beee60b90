// Meshes and immediate drawing against the GL calls they come down to:
// binding many small meshes and drawing their batches, against a loop of
// vertex array object binds and glDrawRangeElements; and immediate drawing
// of many quads, against a hand-written immediate drawer that writes the
// same vertices into a client array and draws each quad from it.

#include "gl/objects/batch.h"
#include "gl/objects/buffer.h"
#include "gl/objects/immediate.h"
#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/vertexarray.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "glbench.h"

namespace {

using namespace Kvt::GL;

constexpr unsigned mesh_count = 1000;
constexpr unsigned quad_count = 10000;
// Draw calls' timing varies from one short run to the next on a shared
// machine: more and longer repetitions than the default, so that the median
// ratio settles.
constexpr int GL_REPETITIONS = 15;
constexpr double GL_MIN_TIME = 0.3;

// Where on the window mesh or quad i goes: a tiny shape that covers no pixel
// centre, so that the draws measure the call path, not rasterisation.
void corner(unsigned i, float &x, float &y) {
  x = -0.9f + 0.0017f * static_cast<float>(i % 1000);
  y = -0.9f + 0.17f * static_cast<float>(i / 1000);
}

struct Setup : KvtBench::GLWindow {

  // The meshes, and the same data in hand-made objects.
  std::vector<std::unique_ptr<Mesh>> meshes;
  std::vector<std::unique_ptr<Buffer>> raw_buffers;
  std::vector<GLuint> raw_vaos;

  // The quads' vertices and indices for the client-array baseline.
  std::vector<float> quad_vertices;
  std::vector<unsigned short> quad_indices;

  static Setup *get() {
    static std::unique_ptr<Setup> setup = [] {
      auto s = KvtBench::open_gl<Setup>(64, 64, KvtBench::Timed::CALLS);
      if (!s)
        return s;
      Require vao_feature(ARB_vertex_array_object);
      Require shader(ARB_vertex_shader);
      Require range(EXT_draw_range_elements);
      // The client-array baseline calls the fixed-function entry points
      // itself: they must be loaded even when it runs before any engine
      // code that needs them.
      Require legacy(KVT_legacy_features);
      for (unsigned i = 0; i < mesh_count; ++i) {
        float x, y;
        corner(i, x, y);
        auto mesh = std::make_unique<Mesh>(VERTEX2);
        MeshBuilder b(*mesh);
        b.begin(TRIANGLE_STRIP);
        b.vertex(x, y);
        b.vertex(x + 0.001f, y);
        b.vertex(x, y + 0.001f);
        b.vertex(x + 0.001f, y + 0.001f);
        b.end();
        // The first bind records the layout and uploads.
        mesh->bind();
        mesh->draw();
        s->meshes.push_back(std::move(mesh));

        const float positions[] = {x, y, x + 0.001f, y, x, y + 0.001f, x + 0.001f, y + 0.001f};
        const unsigned char indices[] = {0, 1, 2, 3};
        auto vbuf = std::make_unique<Buffer>(ARRAY_BUFFER);
        vbuf->data(sizeof(positions), positions);
        auto ibuf = std::make_unique<Buffer>(ELEMENT_ARRAY_BUFFER);
        GLuint vao = 0;
        Kvt::GL::glGenVertexArrays(1, &vao);
        Kvt::GL::glBindVertexArray(vao);
        Kvt::GL::glBindBuffer(GL_ARRAY_BUFFER, vbuf->get_id());
        Kvt::GL::glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        Kvt::GL::glEnableVertexAttribArray(0);
        Kvt::GL::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibuf->get_id());
        Kvt::GL::glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
        s->raw_buffers.push_back(std::move(vbuf));
        s->raw_buffers.push_back(std::move(ibuf));
        s->raw_vaos.push_back(vao);
      }
      Kvt::GL::glBindVertexArray(0);
      Kvt::GL::glBindBuffer(GL_ARRAY_BUFFER, 0);
      Mesh::unbind();
      // Whatever the setup left recorded as current goes, so that both sides
      // start from GL's own state.
      Buffer::set_current(ARRAY_BUFFER, nullptr);

      for (unsigned q = 0; q < quad_count; ++q) {
        float x, y;
        corner(q, x, y);
        y += 0.0001f * static_cast<float>(q / 1000);
        const float v[] = {x, y, x + 0.001f, y, x + 0.001f, y + 0.001f, x, y + 0.001f};
        s->quad_vertices.insert(s->quad_vertices.end(), v, v + 8);
      }
      glFinish();
      return s;
    }();
    return setup.get();
  }
};

void BM_MeshDraw_Kvt(benchmark::State &state) {
  Setup *setup = KvtBench::gl_setup<Setup>(state);
  if (!setup)
    return;
  for (auto _ : state) {
    for (const auto &mesh : setup->meshes) {
      mesh->bind();
      for (const Batch &b : mesh->get_batches())
        b.draw();
    }
    glFinish();
  }
  Mesh::unbind();
  state.SetItemsProcessed(state.iterations() * mesh_count);
  // The same two GL calls a mesh, and a little bookkeeping around them: the
  // median lies between 0.90 and 0.98 of the baseline in quiet runs.
  state.counters["min_ratio"] = 0.85;
}
BENCHMARK(BM_MeshDraw_Kvt)->Unit(benchmark::kMillisecond)->Repetitions(GL_REPETITIONS)->MinTime(GL_MIN_TIME);

void BM_MeshDraw_Base(benchmark::State &state) {
  Setup *setup = KvtBench::gl_setup<Setup>(state);
  if (!setup)
    return;
  for (auto _ : state) {
    for (GLuint vao : setup->raw_vaos) {
      Kvt::GL::glBindVertexArray(vao);
      Kvt::GL::glDrawRangeElements(GL_TRIANGLE_STRIP, 0, 3, 4, GL_UNSIGNED_BYTE, nullptr);
    }
    glFinish();
  }
  Kvt::GL::glBindVertexArray(0);
  state.SetItemsProcessed(state.iterations() * mesh_count);
}
BENCHMARK(BM_MeshDraw_Base)->Unit(benchmark::kMillisecond)->Repetitions(GL_REPETITIONS)->MinTime(GL_MIN_TIME);

void BM_Immediate_Kvt(benchmark::State &state) {
  Setup *setup = KvtBench::gl_setup<Setup>(state);
  if (!setup)
    return;
  Immediate im(VERTEX2);
  const float *v = setup->quad_vertices.data();
  for (auto _ : state) {
    im.reset();
    for (unsigned q = 0; q < quad_count; ++q) {
      const float *c = v + 8 * q;
      im.begin(QUADS);
      im.vertex(c[0], c[1]);
      im.vertex(c[2], c[3]);
      im.vertex(c[4], c[5]);
      im.vertex(c[6], c[7]);
      im.end();
    }
    glFinish();
  }
  VertexArray::unbind();
  state.SetItemsProcessed(state.iterations() * quad_count);
  // The baseline copies the vertices into a client array and draws; ours
  // goes through the primitive builder's virtual begin, vertex and end, and
  // collects each primitive's indices in a batch before drawing it: the
  // median lies between 0.79 and 0.90 of the baseline in quiet runs.
  state.counters["min_ratio"] = 0.75;
}
BENCHMARK(BM_Immediate_Kvt)->Unit(benchmark::kMillisecond)->Repetitions(GL_REPETITIONS)->MinTime(GL_MIN_TIME);

void BM_Immediate_Base(benchmark::State &state) {
  Setup *setup = KvtBench::gl_setup<Setup>(state);
  if (!setup)
    return;
  // The vertices of a frame are written as they come, as immediate drawing
  // must; the array has room for all of them, so it never moves.
  std::vector<float> frame(setup->quad_vertices.size());
  const float *v = setup->quad_vertices.data();
  Kvt::GL::glVertexPointer(2, GL_FLOAT, 8, frame.data());
  Kvt::GL::glEnableClientState(GL_VERTEX_ARRAY);
  for (auto _ : state) {
    for (unsigned q = 0; q < quad_count; ++q) {
      float *out = frame.data() + 8 * q;
      const float *c = v + 8 * q;
      for (unsigned k = 0; k < 8; ++k)
        out[k] = c[k];
      const unsigned short indices[] = {static_cast<unsigned short>(4 * q), static_cast<unsigned short>(4 * q + 1),
                                        static_cast<unsigned short>(4 * q + 2), static_cast<unsigned short>(4 * q + 3)};
      Kvt::GL::glDrawRangeElements(GL_QUADS, 4 * q, 4 * q + 3, 4, GL_UNSIGNED_SHORT, indices);
    }
    glFinish();
  }
  Kvt::GL::glDisableClientState(GL_VERTEX_ARRAY);
  state.SetItemsProcessed(state.iterations() * quad_count);
}
BENCHMARK(BM_Immediate_Base)->Unit(benchmark::kMillisecond)->Repetitions(GL_REPETITIONS)->MinTime(GL_MIN_TIME);

} // namespace
