// Generating the standard shaders of a rich feature set (texture, material,
// two lights with specular and sky light, fog) against what GL then does
// with the texts: Mesa's compile and link of the two stages. The generation
// must take at most 2% of that, a ratio of 50.
#include "bench/glcompilebaseline.h"
#include "gl/programs/programbuilder.h"
#include "gl/programs/standardfeatures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

Kvt::GL::ProgramBuilder::StandardFeatures features() {
  // Uniform blocks and GLSL 1.30, as a modern context gets them.
  Kvt::GL::ProgramBuilder::StandardFeatures f(false);
  f.texture = true;
  f.material = true;
  f.lighting = true;
  f.specular = true;
  f.skylight = true;
  f.fog = true;
  f.max_lights = 2;
  return f;
}

void BM_StandardShaders_Kvt(benchmark::State &state) {
  Kvt::GL::ProgramBuilder::StandardFeatures f = features();
  for (auto _ : state) {
    Kvt::GL::ProgramBuilder builder(f);
    builder.set_uniform_blocks(true);
    auto sources = builder.create_sources();
    benchmark::DoNotOptimize(sources.first.data());
    benchmark::DoNotOptimize(sources.second.data());
  }
  state.counters["min_ratio"] = 50.0;
}
BENCHMARK(BM_StandardShaders_Kvt)->Unit(benchmark::kMicrosecond);

void BM_StandardShaders_Base(benchmark::State &state) {
  Kvt::GL::ProgramBuilder builder(features());
  builder.set_uniform_blocks(true);
  auto sources = builder.create_sources();
  std::vector<std::pair<GLenum, std::string>> stages = {{GL_VERTEX_SHADER, sources.first},
                                                         {GL_FRAGMENT_SHADER, sources.second}};
  KvtBench::compile_and_link(state, stages);
}
BENCHMARK(BM_StandardShaders_Base)->Unit(benchmark::kMicrosecond);

} // namespace
