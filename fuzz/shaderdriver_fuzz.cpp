// Runs the whole shader compiler over arbitrary dialect source, with
// Khronos' reference compiler (the glslang library) as the judge of what it
// prints. The first byte picks the GLSL target (1.10, 1.20, 1.30, 1.50 or
// 3.30); the rest is the source.
//
// A source whose every stage, shared section in front, is already valid GLSL
// at the version the compiler prints for it is a program the compiler must
// keep valid: each printed stage must then pass glslang too. A rejection is
// a finding, and so is any crash. Sources the compiler refuses with a
// located or a documented error are fine.
#include "gl/shaderlang/programcompiler.h"
#include "gl/shaderlang/shaderparser.h"

#include "core/except.h"
#include "core/formatter.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Kvt::GL;
using namespace Kvt::GL::ProgramSyntax;

const Version targets[] = {Version(1, 10), Version(1, 20), Version(1, 30), Version(1, 50), Version(3, 30)};

EShLanguage language_of(StageType type) {
  return type == VERTEX ? EShLangVertex : type == GEOMETRY ? EShLangGeometry : EShLangFragment;
}

// A text without a version line is desktop GLSL 1.10, as GL reads it.
bool glslang_accepts(StageType type, const std::string &text, std::string *log = nullptr) {
  glslang::TShader shader(language_of(type));
  // With its length, so that a NUL byte inside the text doesn't end it
  // early for glslang while the dialect parser reads on.
  const char *strings[] = {text.data()};
  const int lengths[] = {static_cast<int>(text.size())};
  shader.setStringsWithLengths(strings, lengths, 1);
  bool ok = shader.parse(GetDefaultResources(), 110, ENoProfile, false, false, EShMsgDefault);
  if (!ok && log)
    *log = shader.getInfoLog();
  return ok;
}

// The source's shared section and stages as plain text, split at the stage
// pragmas exactly as written. False when the source holds a pragma of
// another form, which the split would misread.
bool split_stages(const std::string &source, std::string &shared, std::vector<std::pair<StageType, std::string>> &stages) {
  static const std::pair<const char *, StageType> pragmas[] = {{"#pragma KVT stage(vertex)", VERTEX},
                                                               {"#pragma KVT stage(geometry)", GEOMETRY},
                                                               {"#pragma KVT stage(fragment)", FRAGMENT}};
  std::string *current = &shared;
  std::string::size_type start = 0;
  while (start < source.size()) {
    std::string::size_type end = source.find('\n', start);
    std::string line = source.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = (end == std::string::npos ? source.size() : end + 1);
    bool is_pragma = false;
    for (const auto &p : pragmas)
      if (line == p.first) {
        stages.emplace_back(p.second, std::string());
        current = &stages.back().second;
        is_pragma = true;
      }
    if (is_pragma) {
      // Keeps the line numbers of the stage text.
      *current += '\n';
      continue;
    }
    if (line.find("#pragma") != std::string::npos || line.find('#') != std::string::npos)
      return false;
    *current += line + '\n';
  }
  return true;
}

std::string version_line(const Version &v) {
  if (v == Version())
    return std::string();
  return Kvt::format("#version %d%02d\n", static_cast<unsigned>(v.major), static_cast<unsigned>(v.minor));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  glslang::InitializeProcess();
  // The first parse sets up glslang's tables, which live to the end; made
  // here, they are not taken for a leak of the first input.
  glslang_accepts(VERTEX, "void main() { gl_Position = vec4(0.0); }");
  glslang_accepts(GEOMETRY, "#version 150\nlayout(points) in;\nlayout(points, max_vertices=1) out;\nvoid main() { }");
  glslang_accepts(FRAGMENT, "#version 330\nout vec4 c;\nvoid main() { c = vec4(0.0); }");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1)
    return 0;
  const Version &target = targets[data[0] % 5];
  std::string source(reinterpret_cast<const char *>(data + 1), size - 1);

  ProgramCompiler compiler(target);
  try {
    compiler.compile(source, "fuzz.glsl");
  } catch (const std::logic_error &e) {
    std::fprintf(stderr, "logic error: %s\n", e.what());
    std::abort();
  } catch (const std::exception &) {
    // Refused: a located syntax error, a missing module, an unreadable
    // number, a feature the target lacks.
    return 0;
  }

  std::string shared;
  std::vector<std::pair<StageType, std::string>> input_stages;
  bool split = split_stages(Kvt::GL::ShaderParser::rewrite_stage_markers(source), shared, input_stages);
  for (const Stage &s : compiler.get_module()->stages) {
    std::string text = ProgramCompiler::get_stage_text(const_cast<Stage &>(s));
    if (!split)
      continue;
    // The stage as written, at the version the compiler chose for it.
    std::string input;
    for (const auto &in : input_stages)
      if (in.first == s.type)
        input += in.second;
    std::string versioned = version_line(s.required_version);
    if (!glslang_accepts(s.type, versioned + shared + input))
      continue;
    std::string log;
    if (!glslang_accepts(s.type, text, &log)) {
      std::fprintf(stderr, "valid input:\n%s%s%s\nprinted:\n%s\nglslang:\n%s\n", versioned.c_str(), shared.c_str(),
                   input.c_str(), text.c_str(), log.c_str());
      std::abort();
    }
  }
  return 0;
}
