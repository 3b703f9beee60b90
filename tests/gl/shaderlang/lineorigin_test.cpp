// The compiler's map from the lines of the GLSL it writes back to the
// dialect file and line each statement came from, and the GL compiler's log
// traced through it.

#include "gl/shaderlang/programcompiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

using namespace Kvt::GL;
using namespace Kvt::GL::ProgramSyntax;

namespace {

// "fade.glsl" as the show has it, with a conditional chain that the
// formatter folds into "else if" lines.
const char FADE[] = "// Lays \"color\" over the whole frame.\n"       // 1
                    "import postprocess;\n"                            // 2
                    "\n"                                               // 3
                    "uniform vec4 color;\n"                            // 4
                    "\n"                                               // 5
                    "#pragma KVT stage(fragment)\n"                    // 6
                    "void main()\n"                                    // 7
                    "{\n"                                              // 8
                    "\tvec4 frame = texture(source, texcoord);\n"      // 9
                    "\tif(frame.a < 0.1)\n"                            // 10
                    "\t\tframe.r = 1.0;\n"                             // 11
                    "\telse if(frame.a < 0.2)\n"                       // 12
                    "\t\tframe.g = 1.0;\n"                             // 13
                    "\telse\n"                                         // 14
                    "\t\tframe.b = 1.0;\n"                             // 15
                    "\tfrag_color = vec4(mix(frame.rgb, color.rgb,\n"  // 16
                    "\t\tcolor.a), frame.a);\n"                        // 17
                    "}\n";

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::string::size_type at = 0;
  while (at <= text.size()) {
    std::string::size_type end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

struct Compiled {
  ProgramCompiler compiler{Kvt::GL::Version(1, 30)};
  std::string text;
  std::vector<ProgramCompiler::LineOrigin> origins;

  explicit Compiled(StageType type) {
    compiler.compile(FADE, "fade.glsl");
    for (Stage &s : const_cast<Module &>(*compiler.get_module()).stages)
      if (s.type == type)
        text = ProgramCompiler::get_stage_text(s, origins);
  }

  // "file:line: " for the GLSL line that holds the text, as the log tracer
  // writes it.
  std::string origin_of(const std::string &wanted) const {
    std::vector<std::string> lines = lines_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(wanted) != std::string::npos) {
        std::string log = "0:" + std::to_string(i + 1) + "(2): error: x";
        std::string traced = compiler.trace_log(log, origins);
        return traced.substr(0, traced.size() - log.size());
      }
    return "<no line with " + wanted + ">";
  }
};

} // namespace

TEST(LineOrigin, StatementsKeepTheirDialectLines) {
  Compiled fragment(FRAGMENT);
  ASSERT_FALSE(fragment.text.empty());
  // Origins come in line order, one per printed statement.
  EXPECT_TRUE(std::is_sorted(fragment.origins.begin(), fragment.origins.end(),
                             [](const ProgramCompiler::LineOrigin &a, const ProgramCompiler::LineOrigin &b) {
                               return a.glsl_line < b.glsl_line;
                             }))
      << fragment.text;
  const struct {
    const char *glsl;
    const char *origin;
  } cases[] = {
      {"uniform vec4 color;", "fade.glsl:4: "},
      {"vec4 frame = texture", "fade.glsl:9: "},
      {"frame.r = 1.0;", "fade.glsl:11: "},
      // The folded "else if" line is the inner conditional's.
      {"else if(", "fade.glsl:12: "},
      {"frame.g = 1.0;", "fade.glsl:13: "},
      {"frame.b = 1.0;", "fade.glsl:15: "},
      // A statement written over two lines is known by its first.
      {"frag_color = ", "fade.glsl:16: "},
      // Imported modules are sources of their own.
      {"uniform sampler2D source;", "postprocess.glsl:3: "},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fragment.origin_of(c.glsl), c.origin) << c.glsl << " in\n" << fragment.text;

  // The vertex stage comes from the imported module alone.
  Compiled vertex(VERTEX);
  EXPECT_EQ(vertex.origin_of("gl_Position = "), "postprocess.glsl:9: ") << vertex.text;
}

TEST(LineOrigin, LogsAreTracedLineByLine) {
  Compiled fragment(FRAGMENT);
  std::vector<std::string> lines = lines_of(fragment.text);
  auto at = std::find_if(lines.begin(), lines.end(),
                         [](const std::string &l) { return l.find("frame.g = 1.0;") != std::string::npos; });
  ASSERT_NE(at, lines.end()) << fragment.text;
  const std::string n = std::to_string(std::distance(lines.begin(), at) + 1);
  const struct {
    std::string log;
    std::string traced;
  } cases[] = {
      // Mesa's form, with a column; a line of another kind is kept as it is.
      {"0:" + n + "(9): error: no\nnote: more", "fade.glsl:13: 0:" + n + "(9): error: no\nnote: more"},
      // Other compilers' forms.
      {"ERROR: 0:" + n + ": no", "fade.glsl:13: ERROR: 0:" + n + ": no"},
      {"0(" + n + ") : error C1: no\n", "fade.glsl:13: 0(" + n + ") : error C1: no\n"},
      // Numbers that are no line stay as they are.
      {"0:(3): error", "0:(3): error"},
      {"0(" + n + " : error", "0(" + n + " : error"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fragment.compiler.trace_log(c.log, fragment.origins), c.traced) << c.log;
  // Lines the compiler made have no dialect line.
  std::vector<ProgramCompiler::LineOrigin> made = {{1, 0, 0}};
  EXPECT_EQ(fragment.compiler.trace_log("0:1(1): error: x", made), "0:1(1): error: x");
}
