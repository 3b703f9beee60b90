/*
 * Texture tests on the Textures fixture that check each behaviour through what GL itself reports:
 * colours sampled back by Sampler, values from glGet queries, and the calls GLRecorder logs while
 * a Recording object is in scope. Failures are checked with expect_throw, given the exception
 * type, the expected what() text and a label for the message. Branches on extension flags such as
 * ARB_direct_state_access and ARB_texture_storage let one test hold under every context road. The
 * include guard keeps a single copy of the tests per program.
 */
#ifndef KVT_TESTS_GL_OBJECTS_TEXTURE_CASES_H
#define KVT_TESTS_GL_OBJECTS_TEXTURE_CASES_H
// The texture tests, run by several programs whose contexts take different
// roads: direct state access with texture storage, temporary binds on unit 0,
// and plain glTexImage uploads without texture storage or swizzles. Each
// program sets its environment before including this. Results are read back
// by sampling the textures in a small shader and reading the pixel drawn.

#include "texture_helpers.h"

#include "../../graphics/imagefixtures.h"

#include <cmath>

namespace texture_cases {

// A pixel generator that ignores its coordinates. It is used where only an image's size or layout
// matters, for instance to build images of the wrong size.
const auto red = [](unsigned, unsigned) { return std::vector<unsigned char>{255, 0, 0, 255}; };

// Pixel (x, y) of the stride tests: distinct in every component.
inline Rgba pattern(unsigned x, unsigned y) { return {int(10 + 20 * x), int(30 + 40 * y), int(200 - 15 * x), 255}; }

// Each case pads rows differently. An RGB row 10 wide with stride 30 is tight, while stride 32
// adds 2 bytes. RGB 3 wide with stride 12 adds 3 bytes (9 used), and BGRA 3 wide with stride 16
// adds 4 bytes (12 used). Every texel must still come back as pattern(x, y).
TEST_F(Textures, PaddedStridesReadBack) {
  struct Case {
    Kvt::Graphics::PixelFormat layout;
    unsigned width, height, stride;
  } cases[] = {{Kvt::Graphics::RGB, 3, 2, 12},  {Kvt::Graphics::RGB, 10, 3, 30}, {Kvt::Graphics::RGB, 10, 3, 32},
               {Kvt::Graphics::RGBA, 5, 2, 24}, {Kvt::Graphics::BGR, 3, 2, 12},  {Kvt::Graphics::BGRX, 4, 2, 16},
               {Kvt::Graphics::BGRA, 3, 2, 16}, {Kvt::Graphics::RGBX, 3, 2, 12}};
  Sampler sampler;
  for (const Case &c : cases) {
    std::string context = "layout " + std::to_string(c.layout) + " width " + std::to_string(c.width) + " stride " +
                          std::to_string(c.stride);
    // For the BGR layouts the generator writes blue first, so that once uploaded the texture
    // samples the same RGB as the RGB layouts.
    bool bgr = c.layout == Kvt::Graphics::BGR || c.layout == Kvt::Graphics::BGRX || c.layout == Kvt::Graphics::BGRA;
    bool alpha = c.layout == Kvt::Graphics::RGBA || c.layout == Kvt::Graphics::BGRA;
    Kvt::Graphics::Image img = make_image(c.layout, c.width, c.height, c.stride, [&](unsigned x, unsigned y) {
      Rgba p = pattern(x, y);
      // The alpha varies with x only where the layout carries alpha. Elsewhere 7 fills the padding
      // byte and must never show up in a sample.
      unsigned char a = static_cast<unsigned char>(alpha ? 100 + x : 7);
      if (bgr)
        return std::vector<unsigned char>{(unsigned char)p[2], (unsigned char)p[1], (unsigned char)p[0], a};
      return std::vector<unsigned char>{(unsigned char)p[0], (unsigned char)p[1], (unsigned char)p[2], a};
    });
    Texture2D tex;
    tex.set_filter(NEAREST);
    tex.image(img, false);
    EXPECT_EQ(tex.get_width(), c.width) << context;
    EXPECT_EQ(tex.get_levels(), 1u) << context;
    for (unsigned y = 0; y < c.height; ++y)
      for (unsigned x = 0; x < c.width; ++x) {
        Rgba want = pattern(x, y);
        // A padding component is dropped: the storage has no alpha.
        want[3] = alpha ? int(100 + x) : 255;
        // Sampling at a texel centre, (x + 0.5) / width, makes NEAREST pick texel x exactly; for
        // width 3, texel 1 is at 0.5.
        EXPECT_TRUE(near(sampler.sample2d(tex, (x + 0.5f) / c.width, (y + 0.5f) / c.height), want))
            << context << " at " << x << "," << y;
      }
  }
  // The image's pixel store was undone.
  EXPECT_EQ(PixelStore::current(), &PixelStore::default_object());
  // The unpack state must be back at GL's defaults, alignment 4 and no row length. Otherwise the
  // padded strides used by the last upload would skew later uploads.
  GLint alignment = 0, row_length = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
  EXPECT_EQ(alignment, 4);
  EXPECT_EQ(row_length, 0);
}

TEST_F(Textures, LuminanceSamplesAsGrey) {
  Sampler sampler;
  Kvt::Graphics::Image lum = make_image(Kvt::Graphics::LUMINANCE, 1, 1, 4, [](unsigned, unsigned) {
    return std::vector<unsigned char>{200};
  });
  Texture2D tex;
  tex.set_filter(NEAREST);
  tex.image(lum, false);
  // A single luminance byte of 200 samples as grey 200 in all three colour channels, with alpha
  // 255.
  EXPECT_TRUE(near(sampler.sample2d(tex, 0.5f, 0.5f), {200, 200, 200, 255}));
  // Where red-only formats and swizzles exist, luminance is stored as R8 and the swizzle spreads
  // red to the other channels.
  if (ARB_texture_rg && ARB_texture_swizzle) {
    EXPECT_EQ(tex.get_format(), R8);
    EXPECT_EQ(tex.get_swizzle(), Texture::R_TO_LUMINANCE);
  }

  Kvt::Graphics::Image lum_alpha = make_image(Kvt::Graphics::LUMINANCE_ALPHA, 2, 1, 4, [](unsigned x, unsigned) {
    return std::vector<unsigned char>{static_cast<unsigned char>(60 + x), 90};
  });
  Texture2D la;
  la.set_filter(NEAREST);
  la.image(lum_alpha, false);
  // At s = 0.75 the sampler reads texel 1, whose luminance is 60 + 1; the alpha byte 90 comes
  // through unchanged.
  EXPECT_TRUE(near(sampler.sample2d(la, 0.75f, 0.5f), {61, 61, 61, 90}));

  // Stored through raw bytes of the base format as well.
  Texture2D raw;
  raw.set_filter(NEAREST);
  // A storage definition with the base format LUMINANCE, filled through raw_data rather than an
  // image. Alignment 1 lets a 2-byte row go without padding, and the guard keeps that pixel store
  // bound until the end of the test.
  raw.storage(LUMINANCE, 2, 1, 1);
  PixelStore packed;
  packed.set_alignment(1);
  BindRestore<PixelStore> guard(packed);
  raw.raw_data(std::string("\x20\xF0", 2));
  EXPECT_TRUE(near(sampler.sample2d(raw, 0.75f, 0.5f), {240, 240, 240, 255}));
}

// sRGB luminance keeps its decoding: it samples as the same grey stored as
// sRGB colour, which GL decodes itself.
TEST_F(Textures, SrgbLuminanceDecodesLikeSrgbColour) {
  Sampler sampler;
  Kvt::Graphics::Image lum = make_image(Kvt::Graphics::LUMINANCE, 1, 1, 4, [](unsigned, unsigned) {
    return std::vector<unsigned char>{200};
  });
  Kvt::Graphics::Image rgb = make_image(Kvt::Graphics::RGB, 1, 1, 4, [](unsigned, unsigned) {
    return std::vector<unsigned char>{200, 200, 200};
  });
  Texture2D srgb_lum, srgb_rgb;
  srgb_lum.set_filter(NEAREST);
  srgb_rgb.set_filter(NEAREST);
  // The second argument asks for sRGB storage of both images.
  srgb_lum.image(lum, true);
  srgb_rgb.image(rgb, true);
  // sRGB red storage with the swizzle where the context has it (Mesa does),
  // else GL's own sRGB luminance.
  if (ARB_texture_rg && ARB_texture_swizzle && is_supported("GL_EXT_texture_sRGB_R8")) {
    EXPECT_EQ(srgb_lum.get_format(), PixelFormat(0x8FBD));
    EXPECT_EQ(srgb_lum.get_swizzle(), Texture::R_TO_LUMINANCE);
  } else {
    EXPECT_EQ(srgb_lum.get_format(), SLUMINANCE8);
  }
  Rgba want = sampler.sample2d(srgb_rgb, 0.5f, 0.5f);
  // The sRGB transfer function of 200 / 255, worked out here.
  const double c = 200 / 255.0;
  // Applies the sRGB-to-linear curve for values above 0.04045. Here c ≈ 0.784; (0.784 + 0.055) /
  // 1.055 ≈ 0.796, raised to 2.4 gives ≈ 0.578, and times 255 that is ≈ 147. The ASSERT stops the
  // test if the arithmetic itself is off.
  const int decoded = int(std::lround(std::pow((c + 0.055) / 1.055, 2.4) * 255));
  ASSERT_EQ(decoded, 147);
  EXPECT_TRUE(near(want, {decoded, decoded, decoded, 255})) << "GL didn't decode the sRGB colour";
  // The luminance texture must sample exactly as GL decoded the RGB one, so that both go through
  // the same curve.
  EXPECT_TRUE(near(sampler.sample2d(srgb_lum, 0.5f, 0.5f), {want[0], want[0], want[0], 255}));

  // With alpha, which stays linear: red-green sRGB storage would decode it
  // too, so GL's own sRGB luminance-alpha is kept.
  Kvt::Graphics::Image lum_alpha = make_image(Kvt::Graphics::LUMINANCE_ALPHA, 1, 1, 4, [](unsigned, unsigned) {
    return std::vector<unsigned char>{200, 90};
  });
  Texture2D srgb_la;
  srgb_la.set_filter(NEAREST);
  srgb_la.image(lum_alpha, true);
  EXPECT_EQ(srgb_la.get_format(), SLUMINANCE8_ALPHA8);
  // The grey decodes to the same value as the sRGB colour, while alpha 90 stays as stored.
  EXPECT_TRUE(near(sampler.sample2d(srgb_la, 0.5f, 0.5f), {want[0], want[0], want[0], 90}));
}

TEST_F(Textures, WrapModes) {
  Sampler sampler;
  // A 2×1 image with a red texel at x = 0 and a blue one at x = 1.
  Kvt::Graphics::Image img = make_image(Kvt::Graphics::RGB, 2, 1, 8, [](unsigned x, unsigned) {
    return x == 0 ? std::vector<unsigned char>{255, 0, 0} : std::vector<unsigned char>{0, 0, 255};
  });
  Texture2D tex;
  tex.set_filter(NEAREST);
  tex.image(img, false);
  // 1.25 is a quarter into the texture when repeated, past the right edge
  // when clamped.
  EXPECT_TRUE(near(sampler.sample2d(tex, 1.25f, 0.5f), {255, 0, 0, 255}));
  // set_wrap sets every axis; clamped, 1.25 lands on the last texel, which is blue.
  tex.set_wrap(CLAMP_TO_EDGE);
  EXPECT_TRUE(near(sampler.sample2d(tex, 1.25f, 0.5f), {0, 0, 255, 255}));
  // Only S changes here. Mirrored, 1.25 reflects to 0.75, the blue texel, and 1.75 reflects to
  // 0.25, the red one.
  tex.set_wrap_s(MIRRORED_REPEAT);
  EXPECT_TRUE(near(sampler.sample2d(tex, 1.25f, 0.5f), {0, 0, 255, 255}));
  EXPECT_TRUE(near(sampler.sample2d(tex, 1.75f, 0.5f), {255, 0, 0, 255}));
  // T keeps the value from set_wrap, and R is checked only where 3D textures exist.
  EXPECT_EQ(tex.get_wrap_t(), CLAMP_TO_EDGE);
  if (EXT_texture3D) {
    EXPECT_EQ(tex.get_wrap_r(), CLAMP_TO_EDGE);
  }
}

TEST_F(Textures, MipmapLevelsSampledByLod) {
  Sampler sampler;
  Texture2D tex;
  // With no level count, a 4×4 storage gets the full chain of 4×4, 2×2 and 1×1, which is three
  // levels.
  tex.storage(RGBA, 4, 4);
  ASSERT_EQ(tex.get_levels(), 3u);
  tex.set_filter(NEAREST_MIPMAP_NEAREST);
  // Magnification has no mipmap modes, so a mipmap filter given to set_filter leaves the
  // magnification filter at LINEAR.
  EXPECT_EQ(tex.get_mag_filter(), LINEAR);
  const unsigned char colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  for (unsigned level = 0; level < 3; ++level) {
    std::vector<unsigned char> pixels;
    // 16 >> (2 * level) gives 16, 4 and 1 pixels, the texel counts of levels 0, 1 and 2.
    for (unsigned i = 0; i < (16u >> (2 * level)); ++i)
      pixels.insert(pixels.end(), colours[level], colours[level] + 4);
    tex.image(level, RGBA, UNSIGNED_BYTE, pixels.data());
  }
  for (unsigned level = 0; level < 3; ++level)
    EXPECT_TRUE(near(sampler.sample2d(tex, 0.5f, 0.5f, float(level)),
                     {colours[level][0], colours[level][1], colours[level][2], 255}))
        << "level " << level;
  // Limited to two levels, lod 2 samples level 1.
  tex.set_mipmap_levels(2);
  EXPECT_TRUE(near(sampler.sample2d(tex, 0.5f, 0.5f, 2.0f), {0, 255, 0, 255}));
}

TEST_F(Textures, GeneratedMipmapsFollowLevelZero) {
  // Skipped on contexts without the framebuffer-object extension.
  if (!EXT_framebuffer_object)
    GTEST_SKIP() << "no mipmap generation here";
  Sampler sampler;
  Texture2D tex;
  tex.set_generate_mipmap(true);
  tex.set_filter(NEAREST_MIPMAP_NEAREST);
  std::vector<unsigned char> grey(8 * 8 * 4, 120);
  {
    Recording recording;
    tex.storage(RGBA, 8, 8);
    tex.image(0, RGBA, UNSIGNED_BYTE, grey.data());
    // Uploading level 0 regenerates the chain, with exactly one generate call whichever entry
    // point the context uses.
    EXPECT_EQ(GLRecorder::get().count("glGenerateMipmap") + GLRecorder::get().count("glGenerateTextureMipmap"), 1u)
        << GLRecorder::get().text();
    tex.image(1, RGBA, UNSIGNED_BYTE, grey.data());
    // An upload to level 1 must not add a second call.
    EXPECT_EQ(GLRecorder::get().count("glGenerateMipmap") + GLRecorder::get().count("glGenerateTextureMipmap"), 1u)
        << "an upload to level 1 regenerated";
  }
  // LOD 3 of an 8×8 chain is the 1×1 level. It holds 120 in every channel, alpha included, because
  // the grey vector fills every byte.
  EXPECT_TRUE(near(sampler.sample2d(tex, 0.5f, 0.5f, 3.0f), {120, 120, 120, 120}));
}

TEST_F(Textures, OneDimensionalLookup) {
  Sampler sampler;
  Texture1D curve;
  curve.storage(RGBA, 4, 1);
  curve.set_filter(NEAREST);
  std::string bytes;
  for (unsigned i = 0; i < 4; ++i)
    bytes += std::string{char(i * 60), char(255 - i * 60), char(i * 10), char(255)};
  curve.raw_data(bytes);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_TRUE(near(sampler.sample1d(curve, (i + 0.5f) / 4), {int(i * 60), int(255 - i * 60), int(i * 10), 255}))
        << "entry " << i;

  // From an image of one row; other heights and widths are refused.
  Texture1D from_image;
  from_image.set_filter(LINEAR);
  Kvt::Graphics::Image row = make_image(Kvt::Graphics::RGB, 3, 1, 12, [](unsigned x, unsigned) {
    return std::vector<unsigned char>{static_cast<unsigned char>(x * 100), 0, 0};
  });
  // This second set_filter call replaces the LINEAR set above, so sampling uses NEAREST.
  from_image.set_filter(NEAREST);
  from_image.image(row, false);
  EXPECT_EQ(from_image.get_width(), 3u);
  // 5/6 is the centre of texel 2 of 3, whose red value is 2 × 100.
  EXPECT_TRUE(near(sampler.sample1d(from_image, 5.0f / 6), {200, 0, 0, 255}));
  Kvt::Graphics::Image two_rows = make_image(Kvt::Graphics::RGB, 3, 2, 12, red);
  // Once the first image fixes the width at 3, both an image with two rows and one 4 wide are
  // refused.
  expect_throw<incompatible_data>([&] { from_image.image(two_rows, false); }, "Texture1D::image", "two rows");
  Kvt::Graphics::Image wider = make_image(Kvt::Graphics::RGB, 4, 1, 12, red);
  expect_throw<incompatible_data>([&] { from_image.image(wider, false); }, "Texture1D::image", "wider");
  Texture1D empty;
  // Before any storage, sub_image throws, and its message names Texture1D::image.
  expect_throw<invalid_operation>([&] { empty.sub_image(0, 0, 1, RGB, UNSIGNED_BYTE, "abc"); }, "Texture1D::image",
                                  "sub_image before storage");
  expect_throw<std::invalid_argument>([&] { empty.storage(RGB, 0); }, "Texture1D::storage", "zero width");
}

TEST_F(Textures, StorageAndLevels) {
  struct Case {
    unsigned w, h, levels, want;
  } cases[] = {{256, 64, 0, 9}, {256, 64, 4, 4}, {1, 1, 0, 1}, {100, 50, 0, 7}, {3, 1000, 20, 10}};
  for (const Case &c : cases) {
    Texture2D tex;
    tex.storage(RGBA, c.w, c.h, c.levels);
    EXPECT_EQ(tex.get_levels(), c.want) << c.w << "x" << c.h;
  }
  Texture2D tex;
  // A zero size is an invalid argument. Allocating or uploading before any storage is an invalid
  // operation.
  expect_throw<std::invalid_argument>([&] { tex.storage(RGBA, 0, 4); }, "Texture2D::storage", "zero width");
  expect_throw<invalid_operation>([&] { tex.allocate(0); }, "Texture2D::allocate", "no storage");
  expect_throw<invalid_operation>([&] { tex.sub_image(0, 0, 0, 1, 1, RGBA, UNSIGNED_BYTE, "abcd"); },
                                  "Texture2D::sub_image", "no storage");
  expect_throw<invalid_operation>([&] { tex.image(0, RGBA, UNSIGNED_BYTE, nullptr); }, "Texture2D::image",
                                  "no storage");
  tex.storage(RGBA, 256, 64);
  // Storage can be defined once; a second call throws even with other sizes.
  expect_throw<invalid_operation>([&] { tex.storage(RGBA, 4, 4); }, "Texture2D::storage", "twice");
  // 256×64 has levels 0 to 8, so level 9 is out of range.
  expect_throw<std::invalid_argument>([&] { tex.allocate(9); }, "Texture2D::allocate", "past the levels");

  unsigned w = 256, h = 64;
  // The result is packed as w × 100 + h, and each side is shifted right and then clamped to at
  // least 1. Level 8 of 256×64 gives 1×1 and level 7 gives 2×1. A width of 0 at level 3 with
  // height 16 gives 1×2.
  Texture2D::get_level_size(8, w, h);
  EXPECT_EQ(w * 100 + h, 101u);
  w = 256, h = 64;
  Texture2D::get_level_size(7, w, h);
  EXPECT_EQ(w * 100 + h, 201u);
  w = 0, h = 16;
  Texture2D::get_level_size(3, w, h);
  EXPECT_EQ(w * 100 + h, 102u);

  // Allocation is lazy. A level past the first brings every level: all at
  // once with texture storage, one by one without, since GL takes such a
  // level (as an attachment) only from a mipmap-complete texture.
  {
    Recording recording;
    tex.allocate(2);
    tex.allocate(2);
    // The second allocate(2) finds the levels already there and sends nothing, so the count is
    // that of one allocation.
    EXPECT_EQ(upload_calls(), ARB_texture_storage ? 1u : 9u) << GLRecorder::get().text();
  }
  // One bit per allocated level: all nine levels of 256×64. The data size counts level 0 only, 256
  // × 64 × 4 bytes.
  EXPECT_EQ(tex.get_allocated(), 0x1FFu);
  EXPECT_EQ(tex.get_data_size(), 256u * 64 * 4);
  // The first level alone is just that level without texture storage.
  Texture2D first;
  first.storage(RGBA, 16, 16);
  first.allocate(0);
  // 0x1F covers the five levels of a 16×16 chain (16, 8, 4, 2, 1). Without texture storage only
  // bit 0 is set.
  EXPECT_EQ(first.get_allocated(), ARB_texture_storage ? 0x1Fu : 0x1u);

  // A chain shorter than the full one keeps GL's maximum level within it,
  // also when the user's limit is set again later.
  Texture2D short_chain;
  short_chain.storage(RGBA, 16, 16, 2);
  short_chain.allocate(1);
  // Clearing the user's limit and then raising it past the chain must both leave GL's maximum
  // level at levels − 1.
  short_chain.set_mipmap_levels(0);
  short_chain.set_mipmap_levels(5);
  // Fixed storage keeps to its levels by itself.
  if (!ARB_texture_storage) {
    BindRestore<Texture> bind(short_chain);
    GLint max_level = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &max_level);
    EXPECT_EQ(max_level, 1);
  }

  // An image of the wrong size uploads nothing.
  Kvt::Graphics::Image small = make_image(Kvt::Graphics::RGBA, 4, 4, 16, red);
  {
    Recording recording;
    // A 4×4 image does not match the 256×64 storage, and the size check throws before any upload
    // call.
    expect_throw<incompatible_data>([&] { tex.image(small, false); }, "Texture2D::image", "size");
  }
  EXPECT_EQ(upload_calls(), 0u);

  // An image without storage and with the default filters gets the full chain.
  Kvt::Graphics::Image img = make_image(Kvt::Graphics::RGB, 100, 50, 300, red);
  Texture2D chain, single;
  // With no storage and the default filters, the 100×50 image gets the full chain of 7 levels.
  // With LINEAR, a filter without mipmaps, it gets a single level.
  chain.image(img, false);
  EXPECT_EQ(chain.get_levels(), 7u);
  single.set_filter(LINEAR);
  single.image(img, false);
  EXPECT_EQ(single.get_levels(), 1u);
}

TEST_F(Textures, ParametersWaitForTheNextBind) {
  GLRecorder &rec = GLRecorder::get();
  Texture2D tex;
  {
    Recording recording;
    tex.set_wrap_s(CLAMP_TO_EDGE);
    tex.set_min_filter(LINEAR);
    tex.set_mipmap_levels(0);
  }
  // With direct state access, each setter goes to GL at once. Without it, the setter only marks a
  // dirty bit for the next bind.
  bool dsa = static_cast<bool>(ARB_direct_state_access);
  if (dsa) {
    ASSERT_EQ(rec.names(), (std::vector<std::string>(3, "glTextureParameteri"))) << rec.text();
    // Recorded arguments follow GL's order: args[1] is the parameter name and args[2] its value.
    // set_mipmap_levels(0) sends a maximum level of 1000.
    EXPECT_EQ(rec.calls()[0].args[1].i, GL_TEXTURE_WRAP_S);
    EXPECT_EQ(rec.calls()[2].args[2].i, 1000);
    EXPECT_EQ(tex.get_dirty_parameters(), 0u);
  } else {
    EXPECT_EQ(rec.calls().size(), 0u) << rec.text();
    EXPECT_EQ(tex.get_dirty_parameters(), unsigned(Texture::WRAP_S | Texture::MIN_FILTER | Texture::MIPMAP_LEVELS));
  }
  {
    Recording recording;
    // Binding flushes the dirty parameters. Under direct state access nothing is pending, so the
    // bind is a single glBindTextureUnit.
    tex.bind_to(2, false);
  }
  if (dsa) {
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"glBindTextureUnit"})) << rec.text();
  } else {
    std::vector<std::string> names = rec.names();
    // Guards the slice below, which needs at least four names.
    ASSERT_GE(names.size(), 4u) << rec.text();
    std::vector<std::string> tail(names.end() - 4, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"glBindTexture", "glTexParameteri", "glTexParameteri",
                                               "glTexParameteri"}))
        << rec.text();
    // In the fixed order: minification, wrap S, then the level limit.
    const auto &calls = rec.calls();
    std::size_t first = calls.size() - 3;
    EXPECT_EQ(calls[first].args[1].i, GL_TEXTURE_MIN_FILTER);
    EXPECT_EQ(calls[first].args[2].i, GL_LINEAR);
    EXPECT_EQ(calls[first + 1].args[1].i, GL_TEXTURE_WRAP_S);
    EXPECT_EQ(calls[first + 1].args[2].i, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(calls[first + 2].args[1].i, GL_TEXTURE_MAX_LEVEL);
    EXPECT_EQ(calls[first + 2].args[2].i, 1000);
    EXPECT_EQ(tex.get_dirty_parameters(), 0u);
  }
  {
    Recording recording;
    // A second bind to the same unit finds the texture in place with nothing dirty and sends no
    // call.
    tex.bind_to(2, false);
  }
  EXPECT_EQ(rec.calls().size(), 0u) << "a rebind sent " << rec.text();

  // While bound, a setter goes out at once, to the unit that holds the texture.
  {
    Recording recording;
    // A limit of 1 level is sent as maximum level 0, that is, levels − 1.
    tex.set_mipmap_levels(1);
  }
  ASSERT_GE(rec.calls().size(), 1u);
  const KvtTest::GLCall &last = rec.calls().back();
  EXPECT_EQ(last.name, dsa ? "glTextureParameteri" : "glTexParameteri");
  EXPECT_EQ(last.args[1].i, GL_TEXTURE_MAX_LEVEL);
  EXPECT_EQ(last.args[2].i, 0);
  GLint level = -1;
  // Makes unit 2 active so that the query reads the texture bound there.
  TexUnit::get_unit(2).activate();
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &level);
  EXPECT_EQ(level, 0);
}

TEST_F(Textures, SettersCheckBeforeStoring) {
  Texture2D tex;
  // An anisotropy below 1 is refused before it is stored, so the value stays at its default of 1.
  expect_throw<std::invalid_argument>([&] { tex.set_max_anisotropy(0.5f); }, "Texture::set_max_anisotropy", "0.5");
  EXPECT_EQ(tex.get_max_anisotropy(), 1.0f);
  tex.set_filter(NEAREST_MIPMAP_NEAREST);
  EXPECT_EQ(tex.get_mag_filter(), LINEAR);
  // A filter without mipmaps sets both minification and magnification.
  tex.set_filter(NEAREST);
  EXPECT_EQ(tex.get_mag_filter(), NEAREST);
  EXPECT_EQ(tex.get_min_filter(), NEAREST);
  if (EXT_texture_filter_anisotropic) {
    tex.set_max_anisotropy(4.0f);
    EXPECT_EQ(tex.get_max_anisotropy(), 4.0f);
  }
}

// On Mesa's software rasterisers textures are handed to GL with anisotropy
// 1 (with it, a page seen at a slant took from twice as long to a minute a
// frame), whatever their filter; the texture's setting itself never changes.
// Read back from GL, with the renderer told apart by its own string.
TEST_F(Textures, AnisotropyFollowsTheRenderer) {
  if (!EXT_texture_filter_anisotropic)
    GTEST_SKIP() << "no anisotropic filtering";
  const std::string renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  // The renderer is told apart by substrings of the GL_RENDERER string.
  const bool software = renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos;
  Texture2D tex;
  tex.storage(RGBA8, 4, 4, 0);
  tex.set_min_filter(LINEAR);
  tex.set_max_anisotropy(8.0f);
  tex.bind_to(0, false);
  auto sent = [&] {
    GLfloat a = 0;
    TexUnit::get_unit(0).activate();
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &a);
    return a;
  };
  // The texture is bound, so each setter reaches GL at once. The value GL holds depends on the
  // renderer and not on the minification filter, while the texture keeps its own value of 8.
  EXPECT_EQ(sent(), software ? 1.0f : 8.0f);
  tex.set_min_filter(LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(sent(), software ? 1.0f : 8.0f);
  EXPECT_EQ(tex.get_max_anisotropy(), 8.0f);

  // A filter change sends only the filter.
  GLRecorder &rec = GLRecorder::get();
  {
    Recording recording;
    tex.set_min_filter(LINEAR);
  }
  // A bound texture whose minification filter changes sends that one parameter call and nothing
  // more.
  EXPECT_EQ(rec.calls().size(), 1u) << rec.text();
  // Leaves unit 0 empty for the tests that follow.
  Texture::unbind_from(0);
}

TEST_F(Textures, TexturingRebindsOnlyWhatChanges) {
  GLRecorder &rec = GLRecorder::get();
  Texture2D t[4];
  Texturing a, b;
  for (unsigned i = 0; i < 4; ++i)
    a.attach(i, t[i]);
  b.attach(0, t[0]);
  b.attach(1, t[1]);
  // Counts bind calls in the recording. args[1] is the texture name for both glBindTexture and
  // glBindTextureUnit, so zero selects unbinds and non-zero selects real binds.
  auto binds = [&](bool zero) {
    unsigned n = 0;
    for (const KvtTest::GLCall &call : rec.calls())
      if ((call.name == "glBindTexture" && (call.args[1].i == 0) == zero) ||
          (call.name == "glBindTextureUnit" && (call.args[1].i == 0) == zero))
        ++n;
    return n;
  };
  a.bind(false);
  {
    Recording recording;
    b.bind(false);
  }
  // a holds t0 to t3 on units 0 to 3, and b holds t0 and t1 on units 0 and 1. Switching from a to
  // b only empties units 2 and 3, since units 0 and 1 already hold the right textures.
  EXPECT_EQ(binds(true), 2u) << rec.text();
  EXPECT_EQ(binds(false), 0u) << rec.text();
  EXPECT_EQ(Texture::get_bound(2), nullptr);
  EXPECT_EQ(Texture::get_bound(3), nullptr);
  EXPECT_EQ(Texture::get_bound(1), &t[1]);
  {
    Recording recording;
    b.bind(false);
  }
  EXPECT_EQ(rec.calls().size(), 0u) << rec.text();
  {
    Recording recording;
    // Going back to a binds only units 2 and 3.
    a.bind(false);
  }
  EXPECT_EQ(binds(false), 2u) << "units 0 and 1 hold the same textures: " << rec.text();
  // Attaching to the current set binds at once; detaching empties the unit.
  a.detach(3);
  EXPECT_EQ(Texture::get_bound(3), nullptr);
  a.attach(3, t[0]);
  EXPECT_EQ(Texture::get_bound(3), &t[0]);
  // A unit with nothing attached gives nullptr rather than throwing.
  EXPECT_EQ(a.get_attached_texture(9), nullptr);
  // Unit numbers run from 0 to get_n_units() − 1.
  expect_throw<std::out_of_range>([&] { a.attach(TexUnit::get_n_units(), t[0]); }, "Texturing::set_attachment",
                                  "past the units");
  // Unit 3 was detached and attached again, so the count stays at 4.
  EXPECT_EQ(a.size(), 4u);
  Texturing::unbind();
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(Texture::get_bound(i), nullptr) << "unit " << i;
}

TEST_F(Textures, DestroyedTextureLeavesItsUnits) {
  GLRecorder &rec = GLRecorder::get();
  auto tex = std::make_unique<Texture2D>();
  tex->bind_to(0, false);
  tex->bind_to(3, false);
  {
    Recording recording;
    // Destroying the texture empties both units that held it before deleting the GL name.
    tex.reset();
  }
  EXPECT_EQ(Texture::get_bound(0), nullptr);
  EXPECT_EQ(Texture::get_bound(3), nullptr);
  std::vector<std::string> names = rec.names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "glDeleteTextures") << rec.text();
  // The two unbinds plus the delete make at least three calls.
  EXPECT_GE(names.size(), 3u) << "both units unbound first: " << rec.text();
}

TEST_F(Textures, RawDataMustCoverTheLevel) {
  struct Case {
    PixelFormat fmt;
    unsigned w, h, alignment;
    std::size_t bytes;
    bool ok;
  } cases[] = {
      {RGB, 3, 2, 4, 12 + 9, true},  {RGB, 3, 2, 4, 12 + 8, false}, {RGB, 3, 2, 1, 18, true},
      {RGB, 3, 2, 1, 17, false},     {RGBA, 2, 2, 4, 16, true},     {RGBA, 2, 2, 4, 15, false},
      {LUMINANCE, 5, 3, 4, 8 + 8 + 5, true}, {LUMINANCE, 5, 3, 4, 20, false}, {RGB, 1, 1, 4, 0, false}};
  for (const Case &c : cases) {
    std::string context = std::to_string(c.w) + "x" + std::to_string(c.h) + " alignment " +
                          std::to_string(c.alignment) + ", " + std::to_string(c.bytes) + " bytes";
    Texture2D tex;
    tex.storage(c.fmt, c.w, c.h, 1);
    PixelStore store;
    store.set_alignment(static_cast<int>(c.alignment));
    BindRestore<PixelStore> guard(store);
    std::string bytes(c.bytes, '\x40');
    // Declared inside the loop, so each case records only its own calls.
    Recording recording;
    if (c.ok) {
      EXPECT_NO_THROW(tex.raw_data(bytes)) << context;
      EXPECT_GE(upload_calls(), 1u) << context;
    } else {
      expect_throw<incompatible_data>([&] { tex.raw_data(bytes); }, "Texture2D::image", context);
      EXPECT_EQ(upload_calls(), 0u) << context;
    }
  }
  Texture1D line;
  line.storage(RGB, 4);
  // 4 RGB texels need 12 bytes; 11 is short.
  expect_throw<incompatible_data>([&] { line.raw_data(std::string(11, 'x')); }, "Texture1D::image", "1D short");
  EXPECT_NO_THROW(line.raw_data(std::string(12, 'x')));
  Texture2D none;
  expect_throw<invalid_operation>([&] { none.raw_data("abc"); }, "Texture2D::image", "no storage");
}

TEST_F(Textures, ItemsLoadInTextAndBinary) {
  Sampler sampler;
  KvtTest::TempDir dir;
  KvtTest::write_file(dir.file("picture.bmp"), bmp24(2, 2, [](unsigned x, unsigned y) {
                        return Rgba{int(x * 200), int(y * 200), 50, 255};
                      }));
  // The 2×1 RGB row uses 6 bytes, padded to 8 under the default alignment of 4. Texel 1 is
  // therefore bytes 4 to 6.
  const std::string tex2d = "storage RGB 2 1;\n"
                            "filter NEAREST;\n"
                            "wrap CLAMP_TO_EDGE;\n"
                            "raw_data \"\\x10\\x20\\x30\\x40\\x50\\x60\\x00\\x00\";\n";
  const std::string tex1d = "storage RGBA 2;\nmin_filter NEAREST;\nmag_filter NEAREST;\n"
                            "raw_data \"\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\";\n";
  KvtTest::write_file(dir.file("text.tex2d"), tex2d);
  // The same statements in the binary data-file form, which must load to the same texture.
  KvtTest::write_file(dir.file("binary.tex2d"), to_binary(tex2d));
  KvtTest::write_file(dir.file("curve.tex1d"), tex1d);
  KvtTest::write_file(dir.file("curve_bin.tex1d"), to_binary(tex1d));
  // external_image is resolved against the collection's own directory.
  KvtTest::write_file(dir.file("external.tex2d"), "filter NEAREST;\nexternal_image \"picture.bmp\";\n");
  KvtTest::write_file(dir.file("missing.tex2d"), "external_image \"nothing.bmp\";\n");
  KvtTest::write_file(dir.file("badfilter.tex2d"), "min_filter LINEAR_MIPMAP;\n");
  TextureCollection coll(dir.path);
  for (const char *name : {"text.tex2d", "binary.tex2d"}) {
    Texture2D &tex = coll.get<Texture2D>(name);
    EXPECT_EQ(tex.get_wrap_s(), CLAMP_TO_EDGE) << name;
    // s = 0.75 samples texel 1 of the 2×1 row.
    EXPECT_TRUE(near(sampler.sample2d(tex, 0.75f, 0.5f), {0x40, 0x50, 0x60, 255})) << name;
  }
  for (const char *name : {"curve.tex1d", "curve_bin.tex1d"}) {
    Texture1D &tex = coll.get<Texture1D>(name);
    // Texel 1 of the 2-wide RGBA row is bytes 5 to 8.
    EXPECT_TRUE(near(sampler.sample1d(tex, 0.75f), {5, 6, 7, 8})) << name;
  }
  Texture2D &external = coll.get<Texture2D>("external.tex2d");
  // The bitmap's pixel (x, y) is (200x, 200y, 50). At (0.75, 0.75) it is (1, 1); at (0.25, 0.75)
  // it is (0, 1).
  EXPECT_TRUE(near(sampler.sample2d(external, 0.75f, 0.75f), {200, 200, 50, 255}));
  EXPECT_TRUE(near(sampler.sample2d(external, 0.25f, 0.75f), {0, 200, 50, 255}));
  try {
    coll.get<Texture2D>("missing.tex2d");
    ADD_FAILURE() << "a missing image loaded";
  } catch (const std::exception &e) {
    // The loading error must name the missing file.
    EXPECT_NE(std::string(e.what()).find("nothing.bmp"), std::string::npos) << e.what();
  }
  // A picture that fails to decode is named behind the item's statement,
  // whatever the decoder's error.
  {
    ImageFixtures::PngSpec huge;
    // The decoder refuses a 60000×60000 PNG as too large. The cut file loses its last 20 bytes,
    // and the text file is no picture at all, so its error shows the file's first bytes in hex.
    huge.width = huge.height = 60000;
    ImageFixtures::PngSpec small;
    small.width = small.height = 4;
    small.pixels = ImageFixtures::Bytes(48, 77);
    const std::string whole = ImageFixtures::png_file(small);
    const struct {
      const char *file;
      std::string bytes;
      std::string expected;
    } pictures[] = {
        {"huge.png", ImageFixtures::png_file(huge),
         "Kvt::Graphics::unsupported_image_format (" + dir.file("huge.png") + ": image too large: 60000x60000)"},
        {"cut.png", whole.substr(0, whole.size() - 20),
         "Kvt::Graphics::bad_image_data (" + dir.file("cut.png") + ": premature end of file)"},
        {"text.bmp", "not a picture at all",
         "Kvt::Graphics::unsupported_image_format (" + dir.file("text.bmp") + ": 6E 6F 74 20"},
    };
    for (const auto &p : pictures) {
      const std::string item = std::string(p.file) + ".tex2d";
      KvtTest::write_file(dir.file(p.file), p.bytes);
      KvtTest::write_file(dir.file(item), "filter NEAREST;\nexternal_image \"" + std::string(p.file) + "\";\n");
      // A fresh collection for each picture, so no item stays cached between cases.
      TextureCollection pictures_coll(dir.path);
      try {
        pictures_coll.get<Texture2D>(item);
        ADD_FAILURE() << p.file << " loaded";
      } catch (const Kvt::DataFile::data_error &e) {
        const std::string what = e.what();
        // The message must carry the item name and ":2:", the line of the external_image
        // statement, followed by the decoder's exception type, the file path and its reason.
        EXPECT_NE(what.find(item + ":2: " + p.expected), std::string::npos) << p.file << ": " << what;
      }
    }
  }
  try {
    coll.get<Texture2D>("badfilter.tex2d");
    ADD_FAILURE() << "LINEAR_MIPMAP loaded";
  } catch (const std::exception &e) {
    // LINEAR_MIPMAP is not a TextureFilter value, so loading fails when the word is converted.
    EXPECT_NE(std::string(e.what()).find("conversion of 'LINEAR_MIPMAP' to TextureFilter"), std::string::npos)
        << e.what();
  }
  // "external_image" needs a collection; image data comes inline.
  Texture2D alone;
  try {
    load_text<Texture2D::Loader>(alone, "external_image \"picture.bmp\";\n");
    ADD_FAILURE() << "loaded without a collection";
  } catch (const Kvt::DataFile::data_error &e) {
    // A texture loaded on its own has no collection to resolve a file name against.
    EXPECT_NE(std::string(e.what()).find("no_collection"), std::string::npos) << e.what();
  }
  std::string bmp = bmp24(1, 1, [](unsigned, unsigned) { return Rgba{9, 99, 199, 255}; });
  std::string escaped;
  for (char c : bmp) {
    char buffer[8];
    // Escapes every byte as \xNN, so that the whole bitmap fits inside a string statement of the
    // text form; 8 bytes hold the four characters plus the terminator.
    std::snprintf(buffer, sizeof(buffer), "\\x%02x", static_cast<unsigned char>(c));
    escaped += buffer;
  }
  Texture2D inline_image;
  load_text<Texture2D::Loader>(inline_image, "filter LINEAR;\nimage_data \"" + escaped + "\";\n");
  EXPECT_TRUE(near(sampler.sample2d(inline_image, 0.5f, 0.5f), {9, 99, 199, 255}));

  // A collection asking for sRGB stores colour images in sRGB formats.
  TextureCollection srgb_coll(dir.path);
  srgb_coll.set_srgb_conversion(true);
  // With sRGB conversion, both a colour image and a raw-data item get sRGB storage. The sized
  // SRGB8 is used only where OES_required_internalformat is present.
  EXPECT_EQ(srgb_coll.get<Texture2D>("external.tex2d").get_format(), OES_required_internalformat ? SRGB8 : SRGB);
  EXPECT_EQ(srgb_coll.get<Texture2D>("text.tex2d").get_format(), OES_required_internalformat ? SRGB8 : SRGB);
}

TEST_F(Textures, AsynchronousLoadUnloadAndReload) {
  Sampler sampler;
  std::string bmp = bmp24(3, 2, [](unsigned x, unsigned y) { return Rgba{int(50 * x), int(100 * y), 30, 255}; });
  FakeManager manager;
  // A texture with a resource manager has no GL name and no data until the manager loads it.
  Texture2D tex(&manager);
  tex.set_filter(NEAREST);
  tex.set_wrap(CLAMP_TO_EDGE);
  EXPECT_EQ(tex.get_id(), 0u);
  EXPECT_FALSE(tex.is_loaded());
  EXPECT_EQ(tex.get_data_size(), 0u);
  // Bound before loading: the manager hears of the use, the unit stays empty.
  tex.bind_to(0, false);
  EXPECT_EQ(manager.used.size(), 1u);
  EXPECT_EQ(Texture::get_bound(0), nullptr);

  Kvt::IO::Memory io(bmp.data(), static_cast<unsigned>(bmp.size()));
  manager.load(tex, io);
  // The manager drives the loader through 4 steps.
  EXPECT_EQ(manager.steps, 4u);
  EXPECT_TRUE(tex.is_loaded());
  EXPECT_NE(tex.get_id(), 0u);
  // 3 × 2 RGB pixels, with no row padding counted.
  EXPECT_EQ(tex.get_data_size(), 3u * 2 * 3);
  // The pixel unpack buffer used for the upload is unbound afterwards.
  EXPECT_EQ(Buffer::current(PIXEL_UNPACK_BUFFER), nullptr);
  // 5/6 is column 2 and 0.75 is row 1, giving (50 × 2, 100 × 1, 30). The bind made before the load
  // is now in effect.
  EXPECT_TRUE(near(sampler.sample2d(tex, 5.0f / 6, 0.75f), {100, 100, 30, 255}));
  EXPECT_EQ(Texture::get_bound(0), &tex);

  // Unloading drops the GL name, the data and the unit binding but keeps the storage definition.
  manager.unload(tex);
  EXPECT_EQ(tex.get_id(), 0u);
  EXPECT_EQ(tex.get_data_size(), 0u);
  EXPECT_FALSE(tex.is_loaded());
  EXPECT_EQ(Texture::get_bound(0), nullptr) << "the unloaded texture stayed on its unit";
  EXPECT_EQ(tex.get_width(), 3u) << "the storage definition went";

  // Reloaded; the unmap of the first try reports the contents lost, so the
  // buffer is filled again.
  GLRecorder &rec = GLRecorder::get();
  // The recorder makes the first unmap report failure, which forces the buffer to be filled again.
  rec.override_result(ARB_direct_state_access ? "glUnmapNamedBuffer" : "glUnmapBuffer", GL_FALSE);
  Kvt::IO::Memory again(bmp.data(), static_cast<unsigned>(bmp.size()));
  {
    Recording recording;
    manager.load(tex, again);
    tex.bind_to(0, false);
  }
  // The step count grows from 4 to 7 over both loads.
  EXPECT_EQ(manager.steps, 7u);
  // Every parameter the context knows goes out once after a reload (during
  // the upload's own bind, or at the first bind), and none that it doesn't.
  unsigned sent = 0, min_filters = 0;
  for (const KvtTest::GLCall &call : rec.calls())
    if (call.name == "glTexParameteri" || call.name == "glTextureParameteri") {
      ++sent;
      min_filters += call.args[1].i == GL_TEXTURE_MIN_FILTER;
      if (EXT_framebuffer_object) {
        // Automatic mipmap generation must not be sent as a texture parameter on contexts that
        // have the framebuffer-object extension.
        EXPECT_NE(call.args[1].i, GL_GENERATE_MIPMAP) << rec.text();
      }
    }
  EXPECT_GE(sent, 5u) << rec.text();
  EXPECT_EQ(min_filters, 1u) << rec.text();
  // Float parameter calls are reserved for anisotropy, so none go out where the extension is
  // missing.
  if (!EXT_texture_filter_anisotropic) {
    EXPECT_EQ(rec.count("glTexParameterf") + rec.count("glTextureParameterf"), 0u) << rec.text();
  }
  EXPECT_TRUE(near(sampler.sample2d(tex, 5.0f / 6, 0.75f), {100, 100, 30, 255}));
  // s = 2.0 clamps to the last column and t = 0.25 is row 0, giving (100, 0, 30). It only works if
  // CLAMP_TO_EDGE survived the unload.
  EXPECT_TRUE(near(sampler.sample2d(tex, 2.0f, 0.25f), {100, 0, 30, 255})) << "wrap mode lost in the reload";

  // A reload of another size is refused.
  manager.unload(tex);
  std::string other = bmp24(2, 2, [](unsigned, unsigned) { return Rgba{1, 2, 3, 255}; });
  Kvt::IO::Memory wrong(other.data(), static_cast<unsigned>(other.size()));
  // The loader is driven directly here, without the manager, and the loop is capped at 10 steps.
  // The size check throws from process(), and the unpack buffer must still be left unbound.
  std::unique_ptr<Resource::AsyncLoader> loader(tex.load(wrong, nullptr));
  bool thrown = false;
  try {
    for (int i = 0; i < 10 && !loader->process(); ++i) {
    }
  } catch (const incompatible_data &e) {
    thrown = true;
    EXPECT_EQ(std::string(e.what()), "Texture2D::image");
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(Buffer::current(PIXEL_UNPACK_BUFFER), nullptr);
}

// Loaders step by step: the odd steps need the GL thread.
TEST_F(Textures, AsyncLoaderStepsAndSrgb) {
  std::string bmp = bmp24(1, 1, [](unsigned, unsigned) { return Rgba{1, 2, 3, 255}; });
  FakeManager manager;
  Resources srgb;
  srgb.set_srgb_conversion(true);
  Texture2D tex(&manager);
  Kvt::IO::Memory io(bmp.data(), static_cast<unsigned>(bmp.size()));
  std::unique_ptr<Resource::AsyncLoader> loader(tex.load(io, &srgb));
  std::vector<bool> sync;
  bool done = false;
  while (!done) {
    // Records, before each step, whether that step needs the GL thread.
    sync.push_back(loader->needs_sync());
    done = loader->process();
  }
  EXPECT_EQ(sync, (std::vector<bool>{false, true, false, true}));
  // The Resources passed to load asks for sRGB, so even a loader outside any collection stores the
  // image in an sRGB format.
  EXPECT_EQ(tex.get_format(), OES_required_internalformat ? SRGB8 : SRGB);
}

// Grey images hold data, such as a font atlas' coverage or distance field:
// a collection asking for sRGB stores them linear whichever way it loads
// them (an image item, an item's external image, the asynchronous load),
// while its colour images still decode.
TEST_F(Textures, SrgbCollectionKeepsGreyImagesLinear) {
  using ImageFixtures::Bytes;
  Sampler sampler;
  KvtTest::TempDir dir;
  ImageFixtures::PngSpec grey;
  grey.width = grey.height = 2;
  // PNG colour types 0, 4 and 2 are grey, grey with alpha, and RGB; every sample is 128.
  grey.color_type = 0;
  grey.pixels = Bytes(4, 128);
  ImageFixtures::PngSpec grey_alpha = grey;
  grey_alpha.color_type = 4;
  grey_alpha.pixels = Bytes{128, 200, 128, 200, 128, 200, 128, 200};
  ImageFixtures::PngSpec colour = grey;
  colour.color_type = 2;
  colour.pixels = Bytes(12, 128);
  KvtTest::write_file(dir.file("grey.png"), ImageFixtures::png_file(grey));
  KvtTest::write_file(dir.file("grey_alpha.png"), ImageFixtures::png_file(grey_alpha));
  KvtTest::write_file(dir.file("colour.png"), ImageFixtures::png_file(colour));
  KvtTest::write_file(dir.file("grey.tex2d"), "filter NEAREST;\nexternal_image \"grey.png\";\n");

  // A Resources object that reads from a directory. The files member is constructed before the
  // constructor body runs, so it can be registered there as a source.
  struct Collection : Resources {
    Kvt::DataFile::DirectorySource files;
    explicit Collection(const std::string &path) {
      files.add_directory(path);
      add_source(files);
    }
  } srgb_coll(dir.path);
  srgb_coll.set_srgb_conversion(true);
  // A PNG loaded directly and the same PNG loaded through an item's external_image both stay
  // linear grey 128.
  for (const char *name : {"grey.png", "grey.tex2d"})
    EXPECT_TRUE(near(sampler.sample2d(srgb_coll.get<Texture2D>(name), 0.5f, 0.5f), {128, 128, 128, 255})) << name;
  // Grey with alpha also stays linear, and alpha 200 is kept.
  EXPECT_TRUE(near(sampler.sample2d(srgb_coll.get<Texture2D>("grey_alpha.png"), 0.5f, 0.5f), {128, 128, 128, 200}));
  // sRGB 128 is linear 0.216.
  EXPECT_TRUE(near(sampler.sample2d(srgb_coll.get<Texture2D>("colour.png"), 0.5f, 0.5f), {55, 55, 55, 255}));

  const std::string png = ImageFixtures::png_file(grey);
  FakeManager manager;
  Texture2D async(&manager);
  async.set_filter(NEAREST);
  Kvt::IO::Memory io(png.data(), static_cast<unsigned>(png.size()));
  // The asynchronous load with the sRGB collection keeps grey linear too. process() returns true
  // once the load is complete.
  std::unique_ptr<Resource::AsyncLoader> loader(async.load(io, &srgb_coll));
  while (!loader->process()) {
  }
  EXPECT_TRUE(near(sampler.sample2d(async, 0.5f, 0.5f), {128, 128, 128, 255}));
}

} // namespace texture_cases

#endif
