// Every dialect program the show and the engine have (the show's data/*.glsl,
// the built-in modules and the test programs), compiled for every target
// the compiler offers: the compiler either refuses with a message naming
// what the target lacks and the version that has it, or prints stages that
// glslangValidator accepts and, for desktop targets, that the context's GL
// compiles and links with the bindings the compiler asks for, without a
// word of warning.

#include "gl/shaderlang/programcompiler.h"

#include "datafile/directorysource.h"
#include "gl/resources/resources.h"
#include "io/seekable.h"

#include "../platform/glcontext_environment.h"
#include "shadersources.h"
// Last: GL/glx.h brings Xlib's macros.
#include "mesacheck.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

using namespace Kvt;
using namespace Kvt::GL;
using namespace Kvt::GL::ProgramSyntax;

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::GLContextEnvironment);

struct Target {
  Version version;
  GLApi api;
};

const Target targets[] = {
  {Version(1, 10), OPENGL},     {Version(1, 20), OPENGL},     {Version(1, 30), OPENGL},
  {Version(1, 40), OPENGL},     {Version(1, 50), OPENGL},     {Version(3, 30), OPENGL},
  {Version(4, 0), OPENGL},      {Version(4, 10), OPENGL},     {Version(4, 50), OPENGL},
  {Version(1, 0), OPENGL_ES2},  {Version(3, 0), OPENGL_ES2},  {Version(3, 10), OPENGL_ES2},
  {Version(3, 20), OPENGL_ES2},
};

std::string name_of(const Target &t) {
  char text[16];
  std::snprintf(text, sizeof(text), "%s%d.%02d", t.api == OPENGL_ES2 ? "ES " : "", t.version.major, t.version.minor);
  return text;
}

std::string data_dir() { return KVT_TEST_SOURCE_DIR "/../../../data"; }

struct Source {
  std::string name;
  std::string source;
  // Opened through the show's data when set, so that its imports come
  // from there.
  bool from_data;
};

std::vector<Source> all_programs() {
  std::vector<Source> programs;
  std::vector<std::string> names;
  if (DIR *dir = opendir(data_dir().c_str())) {
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".glsl") == 0)
        names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  for (const std::string &n : names)
    programs.push_back({"data/" + n, n, true});
  for (const KvtTest::ModuleProgram &m : KvtTest::builtin_module_programs())
    programs.push_back({"builtin " + m.name, m.source, false});
  KvtTest::register_test_modules();
  for (const KvtTest::DialectProgram &p : KvtTest::dialect_programs())
    programs.push_back({std::string("test program ") + p.name, p.source, false});
  return programs;
}

// The context's own GLSL version, which bounds what Mesa can be asked.
Version context_glsl_version() {
  const char *text = reinterpret_cast<const char *>(glGetString(GL_SHADING_LANGUAGE_VERSION));
  unsigned major = 0, minor = 0;
  if (!text || std::sscanf(text, "%u.%u", &major, &minor) != 2)
    return Version();
  return Version(static_cast<unsigned short>(major), static_cast<unsigned short>(minor));
}

// A refusal names what the target lacks, then the GLSL version that has it
// ("textureLod needs GLSL 1.30, ...").
bool names_a_version(const std::string &message) {
  for (const char *words : {" needs GLSL ", " need GLSL ", " needs desktop GLSL "}) {
    std::string::size_type at = message.find(words);
    if (at == std::string::npos || at == 0)
      continue;
    std::string rest = message.substr(at + std::strlen(words));
    if (rest.compare(0, 3, "ES ") == 0)
      rest.erase(0, 3);
    if (rest.size() >= 4 && std::isdigit(static_cast<unsigned char>(rest[0])) && rest[1] == '.' &&
        std::isdigit(static_cast<unsigned char>(rest[2])) && std::isdigit(static_cast<unsigned char>(rest[3])))
      return true;
  }
  return false;
}

// A GL log less the lines of Mesa's warnings about extensions it doesn't
// have (a stage's heading shares the line of its first message) and less
// empty lines.
std::string without_unsupported_extension_warnings(const std::string &log) {
  std::istringstream in(log);
  std::string line, kept;
  while (std::getline(in, line)) {
    bool unsupported = line.find("warning: extension `") != std::string::npos &&
                       line.find("' unsupported in ") != std::string::npos;
    if (!unsupported && !line.empty())
      kept += line + "\n";
  }
  return kept;
}

struct Outcome {
  // Refusal messages by target name.
  std::map<std::string, std::vector<std::string>> refused;
  unsigned printed = 0;
  unsigned judged_by_mesa = 0;
};

} // namespace

TEST(ProgramCompilerTargetsGLTest, EveryProgramAtEveryTarget) {
  KvtTest::watch_gl_debug_output();
  Resources res;
  DataFile::DirectorySource data;
  data.add_directory(FS::Path(data_dir()));
  res.add_source(data);

  Version mesa_version = context_glsl_version();
  ASSERT_NE(Version(), mesa_version);
  std::cout << "context GLSL " << mesa_version.major << "." << mesa_version.minor << "\n";

  std::vector<Source> programs = all_programs();
  // The show's shaders and the engine's modules are what this is about.
  ASSERT_GE(programs.size(), 30u);

  Outcome outcome;
  // Every program printed, judged after all are: glslangValidator takes the
  // texts of one target in a single run.
  struct Printed {
    std::string context;
    Target target;
    std::vector<KvtTest::GLSLStage> stages;
    std::map<std::string, unsigned> attributes, outputs;
    bool every_main = true;
  };
  std::vector<Printed> printed;
  for (const Source &p : programs) {
    for (const Target &target : targets) {
      std::string context = p.name + " at " + name_of(target);
      ProgramCompiler compiler(target.version, target.api);
      try {
        if (p.from_data) {
          std::unique_ptr<IO::Seekable> io(res.open_raw(p.source));
          ASSERT_TRUE(io) << context;
          compiler.compile(*io, &res, p.source);
        } else {
          compiler.compile(p.source, "<string>");
        }
      } catch (const std::runtime_error &e) {
        std::string message = e.what();
        EXPECT_TRUE(names_a_version(message)) << context << ": " << message;
        outcome.refused[name_of(target)].push_back(p.name + ": " + message);
        continue;
      }
      ++outcome.printed;

      Printed result{context, target, {}, {}, {}, true};
      for (const Stage &s : compiler.get_module()->stages) {
        std::string text = ProgramCompiler::get_stage_text(const_cast<Stage &>(s));
        result.every_main = result.every_main && text.find("void main()") != std::string::npos;
        result.stages.push_back({s.type, text});
        if (s.type == VERTEX)
          result.attributes = s.locations;
        else if (s.type == FRAGMENT)
          result.outputs = s.locations;
        // An ES text states the target's version, with " es" from 3.00 on.
        if (target.api == OPENGL_ES2) {
          char expected[32];
          std::snprintf(expected, sizeof(expected), "#version %d%02d%s\n", target.version.major,
                        target.version.minor, target.version >= Version(3, 0) ? " es" : "");
          EXPECT_EQ(0u, text.find(expected)) << context << "\n" << text;
        }
      }
      printed.push_back(result);
    }
  }

  for (const Target &target : targets) {
    std::vector<std::pair<StageType, std::string>> texts;
    std::vector<std::pair<const Printed *, const KvtTest::GLSLStage *>> origin;
    for (const Printed &p : printed)
      if (p.target.api == target.api && p.target.version == target.version)
        for (const KvtTest::GLSLStage &s : p.stages) {
          texts.push_back({s.type, s.text});
          origin.push_back({&p, &s});
        }
    std::vector<std::string> errors = KvtTest::glslang_errors(texts);
    for (std::size_t i = 0; i < errors.size(); ++i)
      EXPECT_EQ("", errors[i]) << origin[i].first->context << ", " << get_stage_name(origin[i].second->type)
                               << " stage:\n" << origin[i].second->text;
  }

  // Mesa compiles desktop GLSL up to the context's version, and ES texts
  // where the context has the matching compatibility extension.
  std::string extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
  auto has_extension = [&extensions](const std::string &name) {
    return (" " + extensions + " ").find(" " + name + " ") != std::string::npos;
  };
  std::set<std::string> mesa_es;
  if (has_extension("GL_ARB_ES2_compatibility"))
    mesa_es.insert("ES 1.00");
  if (has_extension("GL_ARB_ES3_compatibility"))
    mesa_es.insert("ES 3.00");
  if (has_extension("GL_ARB_ES3_1_compatibility"))
    mesa_es.insert("ES 3.10");
  if (has_extension("GL_ARB_ES3_2_compatibility"))
    mesa_es.insert("ES 3.20");
  std::set<std::string> mesa_judged;
  for (const Printed &p : printed) {
    // A module that leaves a stage without main (a library for other
    // modules) is no program of its own; nor is a lone stage.
    if (!p.every_main || p.stages.size() < 2)
      continue;
    bool es = (p.target.api == OPENGL_ES2);
    if (es ? !mesa_es.count(name_of(p.target)) : mesa_version < p.target.version)
      continue;
    ++outcome.judged_by_mesa;
    mesa_judged.insert(name_of(p.target));
    std::string texts;
    for (const KvtTest::GLSLStage &s : p.stages)
      texts += std::string(get_stage_name(s.type)) + ":\n" + s.text + "\n";
    // An ES 1.00 text may enable an extension that a desktop context
    // lacks, which only warns; any other warning counts.
    std::string errors = KvtTest::mesa_errors(p.stages, p.attributes, p.outputs, true);
    if (es)
      errors = without_unsupported_extension_warnings(errors);
    EXPECT_EQ("", errors) << p.context << "\n" << texts;
  }
  std::cout << "judged by GL at:";
  for (const std::string &t : mesa_judged)
    std::cout << " " << t;
  std::cout << "\n";
  // Every desktop target the context's GLSL covers is judged by it.
  for (const Target &t : targets)
    if (t.api == OPENGL && !(mesa_version < t.version)) {
      EXPECT_EQ(1u, mesa_judged.count(name_of(t))) << name_of(t);
    }

  // What each target refuses, for whoever reads the log.
  for (const auto &entry : outcome.refused) {
    std::cout << entry.first << " refuses " << entry.second.size() << ":\n";
    for (const std::string &m : entry.second)
      std::cout << "  " << m << "\n";
  }
  std::cout << outcome.printed << " compilations printed, " << outcome.judged_by_mesa << " linked by GL\n";

  // Nothing of the show or the engine is refused where the show runs.
  for (const char *modern : {"3.30", "4.00", "4.10", "4.50"})
    EXPECT_EQ(0u, outcome.refused.count(modern)) << modern;
}

// The batched judge blames the text at fault and only that one, whatever
// the stage types around it.
TEST(ProgramCompilerTargetsGLTest, TheBatchJudgeBlamesTheRightText) {
  std::vector<std::string> errors = KvtTest::glslang_errors(
      {{VERTEX, "void main() { gl_Position = vec4(0.0); }"},
       {FRAGMENT, "#version 330\nout vec4 c;\nvoid main() { c = undeclared; }"},
       {FRAGMENT, "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }"},
       {VERTEX, "#version 100\nin vec4 v;\nvoid main() { gl_Position = v; }"}});
  ASSERT_EQ(4u, errors.size());
  EXPECT_EQ("", errors[0]);
  EXPECT_NE(std::string::npos, errors[1].find("undeclared")) << errors[1];
  EXPECT_EQ("", errors[2]);
  // ES 1.00 has no "in" in a vertex stage.
  EXPECT_NE("", errors[3]);
}
