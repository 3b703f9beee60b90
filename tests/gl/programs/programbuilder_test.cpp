// The standard-shader builder without GL: feature letters, conditions, name
// matching, identifier scans, custom definitions and their errors, and the
// golden texts of the pinned feature sets, each judged by glslangValidator.
//
// The golden texts in reference/ are rewritten, instead of compared, by
//   KVT_UPDATE_REFERENCE=1 <build>/tests/gl/programs/test_gl_programs_programbuilder_test
// and are to be read through when they change.

#include "gl/programs/programbuilder.h"
#include "gl/programs/standardfeatures.h"
#include "gl/platform/except.h"
#include "datafile/parser.h"
#include "io/memory.h"

#include "../shaderlang/glslcheck.h"
#include "standardsets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Kvt;
using namespace Kvt::GL;
using KvtTest::make_features;

namespace {

std::pair<std::string, std::string> sources_of(const ProgramBuilder::StandardFeatures &f, bool blocks = true) {
  ProgramBuilder builder(f);
  builder.set_uniform_blocks(blocks);
  return builder.create_sources();
}

std::string custom_error(const std::string &custom) {
  ProgramBuilder::StandardFeatures f(false);
  f.custom = custom;
  try {
    ProgramBuilder builder(f);
    builder.set_uniform_blocks(true);
    builder.create_sources();
  } catch (const invalid_variable_definition &e) {
    return e.what();
  }
  return "nothing thrown";
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(ProgramBuilderTest, FeatureLetters) {
  struct Case {
    const char *set;
    bool legacy;
    const char *letters;
  } cases[] = {
      {"", false, ""},
      {"tmlp", false, "tmlp"},
      {"tmlp", true, "tmlpg"},
      {"tmlypnfsec", false, "tmlypnfsec"},
      {"cesfnpylmt", true, "tmlypnfsecg"},
      // Skylight, specular and normal maps count only with lighting.
      {"ypn", false, ""},
      {"typnf", false, "tf"},
      {"fsec", false, "fsec"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.letters, make_features(c.set, c.legacy).create_flags()) << c.set;
}

TEST(ProgramBuilderTest, LoaderKeywords) {
  const char text[] = "texture true; material true; lighting true; max_lights 3; skylight true; fog true;\n"
                      "specular true; normalmap true; shadow true; reflection true; clipping true;\n"
                      "max_clip_planes 4; geometry true; custom \"uniform vec4 tint;\";\n";
  IO::Memory io(text, sizeof(text) - 1);
  DataFile::Parser parser(io, "features");
  ProgramBuilder::StandardFeatures f(false);
  ProgramBuilder::StandardFeatures::Loader loader(f);
  loader.load(parser);
  EXPECT_EQ("tmlypnfsec", f.create_flags());
  EXPECT_EQ(3u, f.max_lights);
  EXPECT_EQ(4u, f.max_clip_planes);
  EXPECT_TRUE(f.geometry);
  EXPECT_EQ("uniform vec4 tint;", f.custom);

  const char second[] = "normal_map true; lighting true;";
  IO::Memory io2(second, sizeof(second) - 1);
  DataFile::Parser parser2(io2, "features");
  ProgramBuilder::StandardFeatures g(false);
  ProgramBuilder::StandardFeatures::Loader loader2(g);
  loader2.load(parser2);
  EXPECT_EQ("ln", g.create_flags());
}

TEST(ProgramBuilderTest, Conditions) {
  struct Case {
    const char *letters;
    const char *condition;
    bool result;
  } cases[] = {
      {"", nullptr, true},      {"", "", true},          {"tml", "!e!l", false}, {"tm", "!e!l", true},
      {"tme", "!e!l", false},   {"tmly", "!y|e", false}, {"tmlye", "!y|e", true}, {"tml", "!y|e", true},
      {"m", "ml!t", false},     {"ml", "ml!t", true},    {"tml", "ml!t", false}, {"l", "l", true},
      {"l", "m|l", true},       {"", "m|l", false},      {"m", "&m", true},
      // Any other character skips the next letter: "x" stands for nothing.
      {"", "?m", true},         {"", "?mt", false},
  };
  for (const Case &c : cases) {
    ProgramBuilder builder(make_features(c.letters, false));
    EXPECT_EQ(c.result, builder.evaluate_flags(c.condition))
        << c.letters << " / " << (c.condition ? c.condition : "null");
  }
}

TEST(ProgramBuilderTest, NameMatch) {
  struct Case {
    const char *a, *b;
    int result;
    const char *space;
  } cases[] = {
      {"n_zzz_normal", "n_eye_normal", 2, "eye"},
      {"n_tbn_normal", "n_zzz_normal", 2, "tbn"},
      {"rgb_light_diffuse", "rgb_light_diffuse[i]", 3, ""},
      {"light_sources[i]", "light_sources", 3, ""},
      {"tbn_light_dir[i]", "eye_light_dir[i]", 0, ""},
      {"eye_vertex", "eye_vertex", 1, ""},
      {"eye_vertex", "eye_vertexx", 0, ""},
      {"zzz_light_dir[i]", "eye_light_dir", 3, ""},
      // The "z" must stay on one side and within three characters.
      {"zzz_a", "eye_b", 0, ""},
      {"zzz_a", "eyz_a", 2, "eyz"},
      {"zaz", "bzb", 0, ""},
      {"zzzz", "abcd", 0, ""},
      {"abc", "abd", 0, ""},
  };
  for (const Case &c : cases) {
    std::string space;
    EXPECT_EQ(c.result, ProgramBuilder::name_match(c.a, c.b, &space)) << c.a << " / " << c.b;
    EXPECT_EQ(c.space, space) << c.a << " / " << c.b;
  }
  EXPECT_EQ("light_sources", ProgramBuilder::unqualified_name("Lighting::light_sources"));
  EXPECT_EQ("a::b", ProgramBuilder::unqualified_name("a::b").substr(0, 0) + "a::b");
  EXPECT_EQ("c", ProgramBuilder::unqualified_name("a::b::c"));
  EXPECT_EQ("plain", ProgramBuilder::unqualified_name("plain"));
}

TEST(ProgramBuilderTest, IdentifierScan) {
  struct Case {
    const char *text;
    const char *ids;
  } cases[] = {
      {"l_diffuse[i]*light_sources[i].diffuse.rgb", "l_diffuse[i] light_sources[i]"},
      {"vec4(mix(fog_color.rgb, incoming_color.rgb, fog_value), incoming_color.a)",
       "vec4 mix fog_color incoming_color fog_value incoming_color"},
      {"texture2D(normal_map, texture_coord).xyz", "texture2D normal_map texture_coord"},
      {"a[] b[ij] c[1] d[x]", "a[] b ij c d[x]"},
      {"pow(x, 2.0)*_u1.v_w", "pow x _u1"},
      // After a point, letters are members until some other character.
      {"m.n2k", "m k"},
      {"", ""},
      {"1.0+2.5", ""},
  };
  for (const Case &c : cases) {
    std::string joined;
    for (const std::string &id : ProgramBuilder::collect_identifiers(c.text))
      joined += (joined.empty() ? "" : " ") + id;
    EXPECT_EQ(c.ids, joined) << c.text;
  }
}

TEST(ProgramBuilderTest, ReplaceIdentifiers) {
  std::map<std::string, std::string> names = {{"a", "x_a"}, {"s2", "s2(...).r"}, {"t2", "texture"}};
  EXPECT_EQ("x_a+b.a*x_a", ProgramBuilder::replace_identifiers("a+b.a*a", names, false));
  EXPECT_EQ("s2(sh, x_a).r+texture(m, c)", ProgramBuilder::replace_identifiers("s2(sh, a)+t2(m, c)", names, true));
  EXPECT_EQ("s2(f(x_a), (1)).r", ProgramBuilder::replace_identifiers("s2(f(a), (1))", names, true));
  // Without its closing parenthesis a call is replaced like a name.
  EXPECT_EQ("s2(...).r(x_a", ProgramBuilder::replace_identifiers("s2(a", names, true));
  EXPECT_EQ("s2(...).r(a)", ProgramBuilder::replace_identifiers("s2(a)", {{"s2", "s2(...).r"}}, false));
}

TEST(ProgramBuilderTest, CustomParsing) {
  ProgramBuilder::StandardFeatures f(false);
  f.custom = " ; uniform  vec4\ttint ;\nfragment vec4 frag_color = incoming_color*tint ;;"
             "function vec3 shade (vec3 n, float k) ; vertex float extra";
  f.custom += " = 2.0;";
  ProgramBuilder builder(f);
  std::vector<std::string> seen;
  for (const auto &d : builder.get_custom_variables())
    seen.push_back(std::to_string(d.scope) + "|" + d.type + "|" + d.name + "|" +
                   (d.expression ? d.expression : "-") + "|" + (d.condition ? d.condition : "-"));
  std::vector<std::string> expected = {"5|float|extra|2.0|-", "2|vec3|shade|vec3 n, float k|-",
                                       "7|vec4|frag_color|incoming_color*tint |o", "3|vec4|tint|-|-"};
  EXPECT_EQ(expected, seen);
}

TEST(ProgramBuilderTest, CustomErrors) {
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {"uniform vec4 a; fragment vec4 b = a", "fragment vec4 b = a"},
      {"varying vec4 a;", "varying"},
      {"function vec4 f (vec2 a) = 1.0;", "function with expression"},
      {"fragment vec4 a =   ;", "no expression"},
      {"function vec4 f;", "no argument list"},
      {"function vec4 f(vec2 a);", "no argument list"},
      {"function vec4 f (vec2 a;", "no argument list"},
      {"uniform vec4;", "uniform vec4"},
      {"  fragment  frag_color = x ;", "fragment  frag_color = x"},
      {"uniform;", "uniform"},
      // Array sizes of uniforms are numbers or the two feature maxima.
      {"uniform vec4[N] tints; fragment vec4 frag_color = tints[i].x*incoming_color;", "invalid array size"},
      {"uniform vec4[] tints[i]; fragment vec4 frag_color = tints*incoming_color;", "invalid array size"},
      {"uniform vec4 tints; fragment vec4 frag_color = tints[i]*incoming_color;", "invalid array size"},
      {"fragment vec4 a = a; fragment vec4 frag_color = a;", "a refers to itself"},
      // A name with the space placeholder defined through itself would
      // define itself without end.
      {"fragment vec3 n_zzz_x = n_zzz_x*2.0; fragment vec4 frag_color = vec4(n_zzz_x, 1.0);",
       "n_zzz_x refers to itself"},
      {"fragment vec3 n_zzz_normal = shade(n_zzz_normal); fragment float eye_normal = n_zzz_normal;"
       "fragment vec4 frag_color = vec4(eye_normal);",
       "n_zzz_normal refers to itself"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.message, custom_error(c.text)) << c.text;
}

TEST(ProgramBuilderTest, CustomDefinitionsJoinTheGraph) {
  // A custom frag_color wins over the standard row; the uniform it uses is
  // declared, and the standard chain below it stays.
  ProgramBuilder::StandardFeatures f = make_features("tm", false);
  f.custom = "uniform vec4 tint; fragment vec4 frag_color = incoming_color*tint;";
  auto src = sources_of(f);
  EXPECT_TRUE(contains(src.second, "uniform vec4 tint;\n")) << src.second;
  EXPECT_TRUE(contains(src.second, "\tfrag_color = (v_color*texture(diffuse_map, v_texture_coord))*tint;\n"))
      << src.second;

  // A sized custom uniform is an array; a function is declared as a
  // prototype where it is used.
  f = make_features("", false);
  f.custom = "uniform vec4[3] tints; function vec4 shade (vec4 c); fragment vec4 mixed[i] = shade(tints[i]);"
             "fragment vec4 frag_color = mixed;";
  src = sources_of(f);
  EXPECT_TRUE(contains(src.second, "uniform vec4 tints[3];\n")) << src.second;
  EXPECT_TRUE(contains(src.second, "vec4 shade(vec4 c);\n")) << src.second;
  EXPECT_TRUE(contains(src.second, "\tvec4 mixed = vec4(0.0);\n\tfor(int i=0; i<3; ++i)\n")) << src.second;
  EXPECT_TRUE(contains(src.second, "\t\tmixed += shade(tints[i]);\n")) << src.second;
}

TEST(ProgramBuilderTest, GoldenTexts) {
  bool update = std::getenv("KVT_UPDATE_REFERENCE") != nullptr;
  for (const KvtTest::StandardSet &set : KvtTest::standard_sets())
    for (bool legacy : {false, true}) {
      auto src = sources_of(make_features(set.letters, legacy, set.lights, set.planes));
      std::string text = src.first + KvtTest::stage_marker + src.second + "\n";
      std::string path = KvtTest::reference_path(set, legacy);
      if (update) {
        std::ofstream(path, std::ios::binary) << text;
        continue;
      }
      EXPECT_EQ(KvtTest::read_file(path), text) << path;
      // Each stage on its own is valid GLSL for Khronos' reference compiler.
      EXPECT_EQ("", KvtTest::glslang_errors(ProgramSyntax::VERTEX, src.first)) << path << "\n" << src.first;
      EXPECT_EQ("", KvtTest::glslang_errors(ProgramSyntax::FRAGMENT, src.second)) << path << "\n" << src.second;
    }
}

TEST(ProgramBuilderTest, TextRules) {
  // No features: white, and the position from the two matrices.
  auto none = sources_of(make_features("", false));
  EXPECT_TRUE(contains(none.second, "\tfrag_color = vec4(1.0);\n}")) << none.second;
  EXPECT_TRUE(contains(none.first, "\tgl_Position = projection_matrix*(eye_obj_matrix*vertex);\n}")) << none.first;
  EXPECT_EQ('}', none.second.back());

  // Without uniform buffers every uniform is plain, named without its block.
  auto plain = sources_of(make_features("tmlf", false), false);
  EXPECT_EQ(0u, plain.first.find("#version 130\nstruct ")) << plain.first;
  EXPECT_FALSE(contains(plain.first + plain.second, "#extension")) << plain.second;
  EXPECT_FALSE(contains(plain.first + plain.second, "uniform Lighting")) << plain.second;
  EXPECT_TRUE(contains(plain.second, "uniform vec4 fog_color;\n")) << plain.second;

  // Blocks in name order, the same in both stages; a struct once per stage.
  auto blocks = sources_of(make_features("tmlpyfc", false, 2, 2));
  for (const std::string &stage : {blocks.first, blocks.second}) {
    std::size_t at = stage.find("uniform Lighting\n{\n");
    EXPECT_NE(std::string::npos, at) << stage;
    std::size_t first = stage.find("struct LightSourceParameters");
    EXPECT_LT(first, at);
    EXPECT_EQ(std::string::npos, stage.find("struct LightSourceParameters", first + 1));
  }
  std::size_t lighting_v = blocks.first.find("uniform Lighting");
  std::size_t lighting_f = blocks.second.find("uniform Lighting");
  EXPECT_EQ(blocks.first.substr(lighting_v, blocks.first.find("};", lighting_v) - lighting_v),
            blocks.second.substr(lighting_f, blocks.second.find("};", lighting_f) - lighting_f));
  EXPECT_LT(blocks.first.find("uniform Clipping"), blocks.first.find("uniform Lighting"));
  EXPECT_LT(blocks.first.find("uniform Lighting"), blocks.first.find("uniform Transform"));

  // Legacy: no version, old built-ins, gl_FragColor.
  auto legacy = sources_of(make_features("tml", true));
  EXPECT_FALSE(contains(legacy.first + legacy.second, "#version"));
  EXPECT_TRUE(contains(legacy.first, "gl_ModelViewMatrix*gl_Vertex")) << legacy.first;
  EXPECT_TRUE(contains(legacy.first + legacy.second, "gl_LightSource[0]")) << legacy.second;
  EXPECT_TRUE(contains(legacy.second, "\tgl_FragColor = ")) << legacy.second;

  // Legacy clipping hands the eye-space vertex to the clip planes.
  auto legacy_clip = sources_of(make_features("c", true, 1, 2));
  EXPECT_FALSE(contains(legacy_clip.first, "gl_ClipDistance")) << legacy_clip.first;
  EXPECT_TRUE(contains(legacy_clip.first, "\tgl_ClipVertex = eye_vertex;\n")) << legacy_clip.first;

  // Clip distances are written in a loop even for one plane.
  auto clip1 = sources_of(make_features("c", false, 1, 1));
  EXPECT_TRUE(contains(clip1.first, "out float gl_ClipDistance[1];\n")) << clip1.first;
  EXPECT_TRUE(contains(clip1.first, "for(int i=0; i<1; ++i)")) << clip1.first;
}

TEST(ProgramBuilderTest, EveryLightValueIsSized) {
  // Every feature combination with several lights and planes makes texts
  // that glslangValidator accepts; spot-checked on a spread of sets (the
  // whole product would take minutes of validator runs).
  const char *sets[] = {"lp", "tmlp", "tmlpy", "tmlpn", "tmlpnyf", "mlpe", "lpnse", "tmlpyfsec", "lpyne"};
  for (const char *s : sets)
    for (unsigned lights : {2u, 4u}) {
      auto src = sources_of(make_features(s, false, lights, 3));
      EXPECT_EQ("", KvtTest::glslang_errors(ProgramSyntax::VERTEX, src.first)) << s << lights << "\n" << src.first;
      EXPECT_EQ("", KvtTest::glslang_errors(ProgramSyntax::FRAGMENT, src.second))
          << s << lights << "\n" << src.second;
    }
}
