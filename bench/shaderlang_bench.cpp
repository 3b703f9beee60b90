// Parsing speed of the shader dialect over a large generated source that
// mixes what real shaders hold: declarations, interface blocks, functions
// with loops, branches and dense arithmetic, comments and stage markers.
#include "gl/shaderlang/shaderparser.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string make_source() {
  std::string src = "// generated\nprecision highp float;\nstruct Light { vec3 position; vec3 color; float radius; };\n";
  src += "uniform Transform { mat4 projection_matrix; mat4 eye_obj_matrix; };\n";
  src += "////// vertex\nlayout(location=0) in vec4 vertex;\nlayout(location=2) in vec3 normal;\n";
  for (int i = 0; i < 4000; ++i) {
    std::string n = std::to_string(i);
    src += "/* helper " + n + " */\n";
    src += "uniform Light light" + n + ";\n";
    src += "vec3 shade" + n + "(in vec3 p, in vec3 nrm, out float att)\n{\n";
    src += "  vec3 d = light" + n + ".position - p; // towards the light\n";
    src += "  float dist = length(d);\n";
    src += "  att = clamp(1.0 - dist / light" + n + ".radius, 0.0, 1.0);\n";
    src += "  vec3 sum = vec3(0.0);\n";
    src += "  for(int k = 0; k < 4; ++k)\n  {\n";
    src += "    if(dot(nrm, d) > 0.0 && att >= 1.5e-3)\n";
    src += "      sum += light" + n + ".color * max(dot(nrm, normalize(d)), 0.0) * att;\n";
    src += "    else\n      sum -= vec3(0.01, 0.02, 0.03) * float(k);\n  }\n";
    src += "  return att > 0.5 ? sum : sum * (att * 2.0);\n}\n";
  }
  src += "void main() { gl_Position = projection_matrix * eye_obj_matrix * vertex; }\n";
  src += "////// fragment\nout vec4 frag_color;\nvoid main() { frag_color = vec4(1.0); }\n";
  return src;
}

void BM_Parse_Kvt(benchmark::State &state) {
  static const std::string source = make_source();
  for (auto _ : state) {
    Kvt::GL::ShaderParser parser;
    Kvt::GL::ProgramSyntax::Module *module = parser.parse(source, "bench.glsl");
    benchmark::DoNotOptimize(module);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_Parse_Kvt)->Unit(benchmark::kMillisecond);

} // namespace
