// Parsing speed of the shader dialect over a large generated source that
// mixes what real shaders hold: declarations, interface blocks, functions
// with loops, branches and dense arithmetic, comments and stage markers.
//
// Compiling a two-stage program of some 450 lines, imports, overrides and
// generated interfaces included, against what GL itself then spends on the
// printed text: Mesa's compile and link of the two stages.
#include "bench/glcompilebaseline.h"
#include "gl/shaderlang/programcompiler.h"
#include "gl/shaderlang/shaderparser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Builds one source from a fixed header, 4000 numbered helper blocks and a short vertex and
// fragment tail. Each helper gets its own index in its names (light0, shade0, …), so no name is
// declared twice and the text grows linearly with the count.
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
    // The exponent literal, the && and >= operators and the if/else inside the loop give the
    // parser the mix of tokens and statements that real shading code holds.
    src += "    if(dot(nrm, d) > 0.0 && att >= 1.5e-3)\n";
    src += "      sum += light" + n + ".color * max(dot(nrm, normalize(d)), 0.0) * att;\n";
    src += "    else\n      sum -= vec3(0.01, 0.02, 0.03) * float(k);\n  }\n";
    src += "  return att > 0.5 ? sum : sum * (att * 2.0);\n}\n";
  }
  src += "void main() { gl_Position = projection_matrix * eye_obj_matrix * vertex; }\n";
  src += "////// fragment\nout vec4 frag_color;\nvoid main() { frag_color = vec4(1.0); }\n";
  return src;
}

// The source is static, so it is generated once per process and never inside the timed loop. A
// fresh parser each iteration keeps state from one parse out of the next.
void BM_Parse_Kvt(benchmark::State &state) {
  static const std::string source = make_source();
  for (auto _ : state) {
    Kvt::GL::ShaderParser parser;
    Kvt::GL::ProgramSyntax::Module *module = parser.parse(source, "bench.glsl");
    // Passing the returned module to DoNotOptimize keeps the compiler from discarding the parse as
    // unused.
    benchmark::DoNotOptimize(module);
  }
  // Throughput is reported as bytes parsed: iterations times the source length.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_Parse_Kvt)->Unit(benchmark::kMillisecond);

// A program as real effects write it: a switch overridden in the stage,
// shared helpers, lights in a loop, outputs declared where they are set.
std::string make_program() {
  // use_rim is declared true here, and the vertex stage below declares it again as false. The
  // fragment stage declares no override.
  std::string src = "const bool use_fog = false;\nconst bool use_rim = true;\n"
                    "uniform Transform { mat4 projection_matrix; mat4 eye_obj_matrix; mat3 eye_obj_normal_matrix; };\n"
                    "struct LightSource { vec4 position; vec4 color; float radius; };\n"
                    "uniform LightSource light_sources[4];\n"
                    "uniform vec4 ambient;\nuniform float time;\n";
  // There are 24 wave/tone pairs, and each tone calls its own wave, so the helpers depend on one
  // another.
  for (int i = 0; i < 24; ++i) {
    std::string n = std::to_string(i);
    src += "float wave" + n + "(float x, float phase)\n{\n"
           "  float s = sin(x*" + n + ".5+phase);\n"
           "  float c = cos(x*0.25+phase*" + n + ".0);\n"
           "  if(s>c)\n    return s*c+" + n + ".0;\n"
           "  return s-c*0.5;\n}\n";
    src += "vec3 tone" + n + "(vec3 c)\n{\n  vec3 r = c;\n"
           "  for(int k = 0; k<3; ++k)\n    r = r*0.9+vec3(wave" + n + "(r.x, float(k)))*0.1;\n"
           "  return clamp(r, 0.0, 1.0);\n}\n";
  }
  src += "vec3 shade(vec3 p, vec3 n)\n{\n  vec3 sum = ambient.rgb;\n"
         "  for(int i = 0; i<4; ++i)\n  {\n"
         "    vec3 d = light_sources[i].position.xyz-p*light_sources[i].position.w;\n"
         "    float att = clamp(1.0-length(d)/light_sources[i].radius, 0.0, 1.0);\n"
         "    sum += light_sources[i].color.rgb*max(dot(n, normalize(d)), 0.0)*att;\n  }\n"
         "  return sum;\n}\n";
  // The vertex main declares its outputs with out where they are set. The fragment stage then
  // reads eye_normal, eye_position and uv without declaring them, which leaves the interface
  // between the stages to the compiler.
  src += "#pragma KVT stage(vertex)\nconst bool use_rim = false;\n"
         "layout(location=0) in vec4 vertex;\nlayout(location=2) in vec3 normal;\n"
         "layout(location=8) in vec2 texcoord;\n"
         "void main()\n{\n"
         "  vec4 eye_vertex = eye_obj_matrix*vertex;\n"
         "  out vec3 eye_normal = eye_obj_normal_matrix*normal;\n"
         "  out vec3 eye_position = eye_vertex.xyz;\n"
         "  out vec2 uv = texcoord*vec2(1.0, -1.0)+vec2(0.0, 1.0);\n";
  for (int i = 0; i < 24; ++i)
    src += "  eye_vertex.y += wave" + std::to_string(i) + "(eye_vertex.x, time)*0.01;\n";
  // fog_coord is declared only inside a branch on use_fog, and the fragment stage reads it only
  // under the same condition.
  src += "  if(use_fog)\n  {\n    out float fog_coord = length(eye_vertex.xyz);\n  }\n"
         "  gl_Position = projection_matrix*eye_vertex;\n}\n";
  src += "#pragma KVT stage(fragment)\nuniform sampler2D diffuse_map;\nuniform vec4 rim_color;\n"
         "layout(location=0) out vec4 frag_color;\n"
         "void main()\n{\n"
         "  vec3 n = normalize(eye_normal);\n"
         "  vec4 base = texture(diffuse_map, uv);\n"
         "  vec3 lit = shade(eye_position, n)*base.rgb;\n";
  for (int i = 0; i < 24; ++i)
    src += "  lit = mix(lit, tone" + std::to_string(i) + "(lit), 0.05);\n";
  src += "  if(use_rim)\n    lit += rim_color.rgb*pow(1.0-abs(n.z), 3.0);\n"
         "  if(use_fog)\n    lit = mix(lit, vec3(0.5), clamp(fog_coord*0.01, 0.0, 1.0));\n"
         "  frag_color = vec4(lit, base.a);\n}\n";
  return src;
}

// One static text is shared by both compile benchmarks, so each measures the same program and
// neither times its generation.
const std::string &program_source() {
  static const std::string source = make_program();
  return source;
}

void BM_Compile_Kvt(benchmark::State &state) {
  const std::string &source = program_source();
  for (auto _ : state) {
    // A new compiler for each iteration, targeting version 3.30, so nothing is reused between
    // compiles.
    Kvt::GL::ProgramCompiler compiler(Kvt::GL::Version(3, 30));
    compiler.compile(source, "bench.glsl");
    for (const auto &s : compiler.get_module()->stages) {
      // get_stage_text takes a non-const Stage, so the const stage from the loop is cast. The
      // printed text of each stage counts as part of the compile being measured.
      std::string text = Kvt::GL::ProgramCompiler::get_stage_text(const_cast<Kvt::GL::ProgramSyntax::Stage &>(s));
      benchmark::DoNotOptimize(text.data());
    }
  }
  // The newline count reports the program's size in lines next to the time.
  state.counters["lines"] = static_cast<double>(std::count(source.begin(), source.end(), '\n'));
  state.counters["min_ratio"] = 2.0;
}
BENCHMARK(BM_Compile_Kvt)->Unit(benchmark::kMillisecond);

void BM_Compile_Base(benchmark::State &state) {
  // The texts GL gets: those the compiler prints for the source.
  std::vector<std::pair<GLenum, std::string>> stages;
  {
    // The Kvt compile runs once, outside the benchmark's loop, so only GL's work is measured.
    Kvt::GL::ProgramCompiler compiler(Kvt::GL::Version(3, 30));
    compiler.compile(program_source(), "bench.glsl");
    for (const auto &s : compiler.get_module()->stages)
      stages.emplace_back(s.type == Kvt::GL::ProgramSyntax::VERTEX ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER,
                          Kvt::GL::ProgramCompiler::get_stage_text(const_cast<Kvt::GL::ProgramSyntax::Stage &>(s)));
  }
  // compile_and_link receives the state and the stage texts, and it runs the timed loop over GL's
  // compile and link itself.
  KvtBench::compile_and_link(state, stages);
}
BENCHMARK(BM_Compile_Base)->Unit(benchmark::kMillisecond);

} // namespace
