// A frame of 1,000 instances of one object drawn through its technique,
// against the same draws issued straight on the renderer: per draw a pushed
// state, the placement, the pass's program, data, material and texture,
// the mesh, the pop. The viewport is 1x1, so that rasterisation costs next
// to nothing; neither frame may allocate.

#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/texture2d.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/matrix.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/render/camera.h"
#include "gl/render/light.h"
#include "gl/render/lighting.h"
#include "gl/render/material.h"
#include "gl/render/object.h"
#include "gl/render/objectinstance.h"
#include "gl/render/renderer.h"
#include "gl/render/renderpass.h"
#include "gl/render/technique.h"
#include "gl/resources/resources.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "glbench.h"
#include "glframes.h"

namespace {

using namespace Kvt::GL;

// Each instance gets its own placement, so one frame is this many render calls with distinct
// matrices.
const unsigned INSTANCES = 1000;

// Camera, lighting, material and technique are held by value and passed by address to the pass,
// object and renderers. The single static Setup must therefore outlive every use of them.
struct Setup : KvtBench::GLWindow {
  std::unique_ptr<Program> program;
  std::unique_ptr<Mesh> mesh;
  std::unique_ptr<Texture2D> texture;
  Camera camera;
  Light light;
  Lighting lighting;
  Material material;
  Technique technique;
  std::unique_ptr<Object> object;
  std::vector<std::unique_ptr<ObjectInstance>> instances;

  // Built once, on the first call. When open_gl returns null the null is kept, and the benchmarks
  // return without running.
  static Setup *get() {
    static std::unique_ptr<Setup> setup = [] {
      auto s = KvtBench::open_gl<Setup>(16, 16, KvtBench::Timed::CALLS);
      if (!s)
        return s;
      glViewport(0, 0, 1, 1);
      // The source must be registered under this name before the Program below is built from it.
      Resources::get_builtins().add_object("kvt_bench_object_lit.glsl", "import singlepass;\n"
                                                                        "const bool use_lighting = true;\n"
                                                                        "const bool use_diffuse_map = true;\n");
      s->program = std::make_unique<Program>("kvt_bench_object_lit.glsl");
      s->mesh = std::make_unique<Mesh>((TEXCOORD2, NORMAL3, VERTEX3));
      {
        MeshBuilder b(*s->mesh);
        // The normal is given once before the strip; a texcoord precedes each vertex, and the four
        // vertices make a square from -1 to 1.
        b.normal(0, 0, 1);
        b.begin(TRIANGLE_STRIP);
        b.texcoord(0, 0);
        b.vertex(-1, -1);
        b.texcoord(1, 0);
        b.vertex(1, -1);
        b.texcoord(0, 1);
        b.vertex(-1, 1);
        b.texcoord(1, 1);
        b.vertex(1, 1);
        b.end();
      }
      s->texture = std::make_unique<Texture2D>();
      const unsigned char texel[4] = {255, 255, 255, 255};
      // One level of 1x1 storage, then a single white texel uploaded to level 0.
      s->texture->storage(RGBA8, 1, 1, 1);
      s->texture->image(0, RGBA, UNSIGNED_BYTE, texel);
      s->camera.set_orthographic(2, 2);
      s->lighting.attach(0, s->light);
      s->material.set_diffuse(Color(0.1f, 0.2f, 0.3f, 1));
      ProgramData data(s->program.get());
      // The pass with the default tag is the one both benchmarks draw with; the base looks it up
      // again by the same tag.
      RenderPass &pass = s->technique.add_pass(Tag());
      pass.set_shader_program(s->program.get(), &data);
      pass.set_material(&s->material);
      pass.set_texture(0, *s->texture);
      // A second pass, so that the technique's lookup is a real one.
      s->technique.add_pass(Tag("shadow"));
      s->object = std::make_unique<Object>(s->mesh.get(), &s->technique);
      for (unsigned i = 0; i < INSTANCES; ++i) {
        s->instances.push_back(std::make_unique<ObjectInstance>(*s->object));
        // Instance i is moved 0.001 * i along x at depth -2 and turned 0.001 * i about z. For
        // example, instance 500 sits at x 0.5 with a 0.5 radian turn.
        s->instances.back()->set_matrix(Matrix::translation(Matrix::Vector3(0.001f * i, 0, -2)) *
                                        Matrix::rotation(0.001f * i, Matrix::Vector3(0, 0, 1)));
      }
      return s;
    }();
    return setup.get();
  }
};

void BM_Instances_Kvt(benchmark::State &state) {
  Setup *s = KvtBench::gl_setup<Setup>(state);
  if (!s)
    return;
  // One renderer is made before measuring and is reused for every frame.
  Renderer r(&s->camera);
  r.set_lighting(&s->lighting);
  auto frame = [&] {
    for (const auto &instance : s->instances)
      r.render(*instance);
  };
  KvtBench::measure_frames(state, frame);
  // Equal to about 0.87: ours may take up to 15% longer than the base.
  state.counters["min_ratio"] = 1.0 / 1.15;
}
BENCHMARK(BM_Instances_Kvt)->Unit(benchmark::kMillisecond);

// The same draws written out on the renderer.
void BM_Instances_Base(benchmark::State &state) {
  Setup *s = KvtBench::gl_setup<Setup>(state);
  if (!s)
    return;
  // The base looks up the pass, texturing and data once, outside the frame. The technique path
  // gets its pass through the object on each render call.
  const RenderPass &pass = s->technique.get_pass(Tag());
  const Texturing *texturing = pass.get_texturing();
  const ProgramData *data = pass.get_shader_data();
  Renderer r(&s->camera);
  r.set_lighting(&s->lighting);
  auto frame = [&] {
    for (const auto &instance : s->instances) {
      // Each instance's state is set inside its own push and pop, so nothing set for one draw
      // carries into the next.
      r.push_state();
      r.set_texturing(texturing);
      r.set_material(&s->material);
      r.set_shader_program(s->program.get(), data);
      r.set_reverse_winding(false);
      // Qualified call to Placeable's get_matrix, which yields the placement that set_matrix gave
      // the instance.
      r.transform(*instance->Placeable::get_matrix());
      s->mesh->draw(r);
      r.pop_state();
    }
  };
  KvtBench::measure_frames(state, frame);
}
BENCHMARK(BM_Instances_Base)->Unit(benchmark::kMillisecond);

} // namespace
