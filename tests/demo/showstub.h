/*
 * Builds a list of named items, each holding the text (or, for the page images, the bytes) of a
 * file, and writes them into a directory as files. A few small helpers in the detail namespace
 * turn arguments into the text of each kind of item: program modules, fonts, techniques, cameras,
 * animations, pipelines and bitmaps. show_stub_items assembles the whole list from them, with
 * loops adding the numbered animations, pages and page images. write_show_stub then writes the
 * list out. It skips the names it is told to leave out, so one kind of item at a time can be
 * absent.
 */
#ifndef KVT_TESTS_DEMO_SHOWSTUB_H
#define KVT_TESTS_DEMO_SHOWSTUB_H

// A stand-in for the show's data tree: every name the show fetches, each
// with the simplest content of its type. Programs draw one flat colour and
// declare the uniforms the code sets; images are 2 x 2; the fonts have a few
// square glyphs; animations have one keyframe; pipelines pass each
// renderable name the code gives once; pages fill with a colour. Tests of
// the whole show build it on this tree, so they don't depend on the real
// data.

#include "tests/common/scratchfiles.h"

#include <set>
#include <string>
#include <vector>

namespace DemoTest {

// One file of the tree: name is the file name under dir, and content is written as it stands, so
// it may hold binary bytes such as the NULs of a bitmap.
struct StubItem {
  std::string name;
  std::string content;
};

namespace detail {

// One vertex stage over the given attribute, one fragment stage of a flat
// colour; uniforms are declared for the programs' users.
inline std::string flat_module(const std::string &uniforms, const std::string &color) {
  return "// A flat stand-in.\n" + uniforms +
         "\n#pragma KVT stage(vertex)\n"
         "layout(location=0) in vec4 vertex;\n"
         "void main()\n{\n\tgl_Position = vec4(vertex.xy, 0.0, 1.0);\n}\n"
         "\n#pragma KVT stage(fragment)\n"
         "layout(location=0) out vec4 frag_color;\n"
         "void main()\n{\n\tfrag_color = vec4(" +
         color + ");\n}\n";
}

// Every glyph is keyed by its byte value ('H' gives glyph 72) and covers the whole atlas, with the
// same size, offset and advance. Iterating as unsigned char keeps bytes above 127 from becoming
// negative ids. A character given twice yields two glyph lines.
inline std::string font(const std::string &characters) {
  std::string text = "ascent 0.75;\ndescent 0.25;\ncap_height 0.5;\nx_height 0.25;\ntexture \"stub_atlas.tex2d\";\n";
  for (unsigned char c : characters)
    text += "glyph " + std::to_string(c) + " { texcoords 0 0 1 1; size 0.6 1; offset 0.1 0; advance 0.8; };\n";
  return text;
}

// A technique of one default pass; units are "n \"name\"" pairs, each given
// the stub texture.
inline std::string technique(const std::string &shader, const std::vector<std::string> &units) {
  // Each unit string is pasted verbatim after "texunit", so it must carry the number and the
  // quoted name already: "0 \"heightmap\"" becomes texunit 0 "heightmap". An empty list gives a
  // pass with only its shader.
  std::string text = "pass \"\"\n{\n  shader \"" + shader + "\";\n";
  for (const std::string &u : units)
    text += "  texunit " + u + " { texture \"stub_grey.tex2d\"; };\n";
  return text + "};\n";
}

// position and look are space-separated vectors inserted as given; the field of view and depth
// clip are the same for every camera.
inline std::string camera(const std::string &position, const std::string &look) {
  return "position " + position + ";\nlook_direction " + look + ";\nfield_of_view 60;\ndepth_clip 0.1 5000;\n";
}

// The keyframe sets only a position, so the animation holds one fixed point.
inline std::string animation(const std::string &position) {
  return "keyframe { position " + position + "; };\n";
}

// One pass per renderable, in the order given, each with depth test "lequal"; an empty list gives
// empty text.
inline std::string pipeline(const std::vector<std::string> &renderables) {
  std::string text;
  for (const std::string &r : renderables)
    text += "pass \"\" \"" + r + "\" { depth_test \"lequal\"; };\n";
  return text;
}

// A 2 x 2 24-bit bitmap of one colour; the image loaders tell the format by
// its first bytes, whatever the name says.
inline std::string bitmap(unsigned char r, unsigned char g, unsigned char b) {
  std::string bmp;
  // Little-endian, low byte first, as the bitmap header stores its fields.
  auto u16 = [&](unsigned v) {
    bmp += char(v & 0xff);
    bmp += char(v >> 8 & 0xff);
  };
  auto u32 = [&](unsigned v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  // A row of two 3-byte pixels is 6 bytes, padded to a multiple of four, so row is 8; size is 14 +
  // 40 + 2 * 8 = 70 bytes.
  const unsigned row = 8, size = 14 + 40 + 2 * row;
  // The 14-byte file header: the "BM" signature, the total size, a zero reserved field and the
  // pixel data offset of 54.
  bmp += "BM";
  u32(size);
  u32(0);
  u32(14 + 40);
  // The 40-byte info header: its own size, width 2, height 2, one plane and 24 bits per pixel.
  u32(40);
  u32(2);
  u32(2);
  u16(1);
  u16(24);
  // 4 + 4 + 4 + 2 + 2 = 16 bytes so far; six zero fields fill the remaining 24, leaving the data
  // uncompressed.
  for (int i = 0; i < 6; ++i)
    u32(0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x)
      bmp += {char(b), char(g), char(r)};
    // Two zero bytes pad each row from 6 to 8.
    bmp += std::string(2, '\0');
  }
  return bmp;
}

} // namespace detail

// The show's items, in no particular order.
inline std::vector<StubItem> show_stub_items() {
  using namespace detail;
  // Programs used by the same code share one declaration block, so they all declare the same set.
  // The background block is extended rather than copied for noise.glsl.
  const std::string background_uniforms = "uniform float time;\nuniform vec4 color1;\nuniform vec4 color2;\n"
                                          "uniform float aspect;\nuniform vec2 scale;\n";
  const std::string camera_uniforms = "uniform mat4 inverse_projection_matrix;\nuniform mat4 world_eye_matrix;\n";
  const std::string plasma_uniforms = "uniform float bias;\nuniform vec2 center;\nuniform sampler1D hot_palette;\n"
                                      "uniform sampler1D cold_palette;\nuniform float depth;\nuniform int layers;\n"
                                      "uniform int n_waves;\nuniform vec2 scale;\nuniform vec4 surface;\n"
                                      "uniform vec4 waves[4];\n" +
                                      camera_uniforms;
  // The mirror balls' block ends with the camera matrices, as the plasma block does.
  const std::string balls_uniforms =
      "uniform vec4 balls[8];\nuniform int n_balls;\nuniform vec4 ball_color;\nuniform vec2 center;\n"
      "uniform float diffuse_factor;\nuniform float refract_factor;\nuniform float index_of_refraction;\n"
      "uniform int max_iterations;\nuniform int max_reflections;\nuniform int max_refractions;\n"
      "uniform vec2 scale;\n" +
      camera_uniforms;
  const std::string hologram_uniforms = "uniform vec4 tint;\nuniform float alpha;\nuniform float scale;\n"
                                        "uniform sampler2D image;\nuniform sampler2D mask;\n"
                                        "uniform vec2 sample_offsets[13];\nuniform int n_samples;\n"
                                        "uniform vec3 center;\nuniform vec2 radius;\n";
  // The terrain block is reused by stub_greetings.glsl, which adds the font sampler and the camera
  // matrices.
  const std::string terrain_uniforms =
      "uniform vec2 scale;\nuniform float texel_size;\nuniform int start_lod;\nuniform vec3 clouds_scale;\n"
      "uniform float clouds_feature_size;\nuniform float clouds_upper_level;\nuniform float clouds_full_level;\n"
      "uniform vec3 clouds_color;\nuniform float clouds_density;\nuniform vec3 noise_scale;\n"
      "uniform sampler2D heightmap;\nuniform sampler3D clouds;\n";
  const std::string grey = "0.5, 0.5, 0.5, 1.0";

  // Some entries name others (stub_terrain.glsl, stub_flat.tech, effect2d.mesh, stub_atlas.tex2d,
  // stub_grey.tex2d), so renaming one of those means changing its references too.
  std::vector<StubItem> items = {
      // Backgrounds and the overlay.
      {"checker.glsl", flat_module(background_uniforms, "0.2, 0.2, 0.2, 1.0")},
      {"sawtooth.glsl", flat_module(background_uniforms, "0.3, 0.2, 0.2, 1.0")},
      {"circles.glsl", flat_module(background_uniforms, "0.2, 0.3, 0.2, 1.0")},
      {"triangles.glsl", flat_module(background_uniforms, "0.2, 0.2, 0.3, 1.0")},
      {"shutdown.glsl", flat_module(background_uniforms, "0.1, 0.1, 0.1, 1.0")},
      {"noise.glsl", flat_module(background_uniforms + "uniform sampler2DArray noise;\n", "0.4, 0.4, 0.4, 1.0")},
      {"fade.glsl", flat_module("uniform vec4 color;\nuniform sampler2D source;\n", "color")},
      // Page composing.
      {"compose_solid.glsl", flat_module("uniform vec4 rect;\nuniform vec4 color;\n", "color")},
      {"compose_image.glsl", flat_module("uniform vec4 rect;\nuniform sampler2D image;\n", grey)},
      {"compose_text.glsl", flat_module("uniform vec2 size;\nuniform vec2 position;\nuniform vec4 color;\n"
                                        "uniform sampler2D font_atlas;\n",
                                        "color")},
      // Effects.
      {"plasma.glsl", flat_module(plasma_uniforms, "1.0, 0.0, 0.0, 1.0")},
      {"plasma_3d.glsl", flat_module(plasma_uniforms, "1.0, 0.5, 0.0, 1.0")},
      {"twister.glsl", flat_module("uniform sampler1D palette;\nuniform sampler2D scroller;\nuniform vec4 tint;\n"
                                   "uniform vec4 scroller_tint;\nuniform int n_twists;\n",
                                   "0.0, 1.0, 0.0, 1.0")},
      {"mirrorballs.glsl", flat_module(balls_uniforms, "0.0, 0.0, 1.0, 1.0")},
      {"mirrorballs_3d.glsl", flat_module(balls_uniforms, "0.0, 0.5, 1.0, 1.0")},
      {"hologram.glsl", flat_module(hologram_uniforms, "0.0, 1.0, 1.0, 0.5")},
      {"hologram_mask.glsl", flat_module(hologram_uniforms, "1.0, 1.0, 1.0, 1.0")},
      {"hexdump.glsl", flat_module("uniform sampler2D font_atlas;\n", "1.0, 1.0, 0.0, 1.0")},
      {"bigscroller.glsl", flat_module("uniform vec3 distort[2];\nuniform sampler2D text;\n", "1.0, 0.0, 1.0, 1.0")},
      {"stub_terrain.glsl", flat_module(terrain_uniforms, "0.3, 0.5, 0.3, 1.0")},
      {"stub_greetings.glsl", flat_module(terrain_uniforms + "uniform sampler2D font;\n" + camera_uniforms,
                                          "1.0, 1.0, 1.0, 1.0")},
      {"stub_page.glsl", flat_module("uniform vec2 bend;\nuniform vec4 tint;\n", "tint")},
      {"stub_flat.glsl", flat_module("", grey)},
      // Techniques and objects.
      {"fractalterrain.tech", technique("stub_terrain.glsl", {"0 \"heightmap\"", "1 \"clouds\""})},
      {"greetings.tech", technique("stub_greetings.glsl", {"0 \"font\"", "1 \"clouds\""})},
      {"magazine_page.tech", technique("stub_page.glsl", {})},
      {"stub_flat.tech", technique("stub_flat.glsl", {})},
      {"base_surface.object", "mesh \"effect2d.mesh\";\ntechnique \"stub_flat.tech\";\n"},
      {"skybox.object", "mesh \"effect2d.mesh\";\ntechnique \"stub_flat.tech\";\n"},
      {"skybox2.object", "mesh \"effect2d.mesh\";\ntechnique \"stub_flat.tech\";\n"},
      // Meshes and textures.
      {"effect2d.mesh", "vertices TEXCOORD2 VERTEX2 {\n"
                        "  texcoord2 0 0; vertex2 -1 -1; texcoord2 1 0; vertex2 1 -1;\n"
                        "  texcoord2 0 1; vertex2 -1 1; texcoord2 1 1; vertex2 1 1;\n};\n"
                        "batch TRIANGLE_STRIP { indices 0 1 2 3; };\n"},
      {"compose_rect.mesh", "vertices VERTEX2 { vertex2 0 0; vertex2 1 0; vertex2 0 1; vertex2 1 1; };\n"
                            "batch TRIANGLE_STRIP { indices 0 1 2 3; };\n"},
      {"black.tex2d", "storage RGBA 1 1;\nraw_data \"\\x00\\x00\\x00\\xff\";\n"},
      {"stub_grey.tex2d", "storage RGBA 2 2;\nraw_data \"" + std::string(4, 'x') + std::string(4, 'x') +
                              std::string(4, 'x') + std::string(4, 'x') + "\";\n"},
      {"stub_atlas.tex2d", "storage RGBA 2 2;\nraw_data \"\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff"
                           "\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\";\n"},
      {"scroller.tex2d", "storage RGBA 2 2;\nraw_data \"\\xff\\xff\\xff\\xff\\x00\\x00\\x00\\xff"
                         "\\x00\\x00\\x00\\xff\\xff\\xff\\xff\\xff\";\n"},
      {"hot_palette.tex1d", "storage RGBA 2;\nraw_data \"\\xff\\x00\\x00\\xff\\xff\\xff\\x00\\xff\";\n"},
      {"cold_palette.tex1d", "storage RGBA 2;\nraw_data \"\\x00\\x00\\xff\\xff\\x00\\xff\\xff\\xff\";\n"},
      // Fonts.
      {"mail_ray_stuff-distfield.font", font(" .!:,HOPWaeghilnoprty")},
      {"zeroes-distfield.font", font("0123456789ABCDEF")},
      // Pipelines, with the renderable names the code gives.
      {"main.pipe", pipeline({"background", "scene", "hologram"})},
      {"terrain.pipe", pipeline({"skybox", "scene"})},
      {"mirrorballs_environment.pipe", pipeline({"skybox", "terrain"})},
      {"reprise_mirrorballs.pipe", pipeline({"balls"})},
      {"hologram.pipe", pipeline({"content"})},
      // Cameras: the terrain ones stand inside the terrain, looking level.
      {"main.camera", camera("0 -0.5 0.45", "0 1 -0.8")},
      {"terrain.camera", camera("1000 1000 300", "1 0 0")},
      {"terrain2_alt.camera", camera("1200 900 300", "0 1 0")},
      {"terrain3.camera", camera("900 1100 300", "-1 0 0")},
      {"reprise_mirrorballs.camera", camera("0 -3 0", "0 1 0")},
  };
  // Animations.
  for (const char *name : {"start_pan", "start_beats", "plasma_camera", "twister_camera", "lastpart_zoom",
                           "mirrorballs_zoom", "bigscroller_pan", "credits_camera", "end_camera"})
    items.push_back({std::string(name) + ".anim", animation("0 -0.5 0.45")});
  // greet1.anim to greet8.anim sit at 1000 1000 300, the position terrain.camera stands at.
  for (int i = 1; i <= 8; ++i)
    items.push_back({"greet" + std::to_string(i) + ".anim", animation("1000 1000 300")});
  // Pages, and the magazine's page images.
  for (const char *name : {"cover", "message1", "message2", "ruroz1", "ruroz2", "ruroz3", "ruroz4", "compo",
                           "moreinfo", "credits", "back"})
    items.push_back({std::string(name) + ".page", "color 0.9 0.9 0.8;\nclear;\n"});
  // page_1.jpg to page_88.jpg all hold the same 2 x 2 bitmap of one pale colour.
  for (int i = 1; i <= 88; ++i)
    items.push_back({"page_" + std::to_string(i) + ".jpg", bitmap(200, 200, 190)});
  return items;
}

// Writes the items into dir, leaving out those named.
inline void write_show_stub(const std::string &dir, const std::set<std::string> &leave_out = {}) {
  // The items are written in list order; names in leave_out that match no item have no effect.
  for (const StubItem &item : show_stub_items())
    if (!leave_out.count(item.name))
      KvtTest::write_file(dir + "/" + item.name, item.content);
}

} // namespace DemoTest

#endif
