/*
 * Tests the pixel-format helpers on their own and against a fake GL whose version and extension
 * strings each case sets. Form and size helpers are checked on fixed cases. The helpers whose
 * answer depends on the context (sized depth forms, storage forms and required extensions) run
 * inside run_isolated after FakeGL::install, and their results are gathered into a string that is
 * compared outside. require_pixelformat must name the missing extension through
 * unsupported_extension, and must check again on every call. Text parsing accepts only the exact
 * unsized names.
 */
#include "gl/platform/except.h"
#include "gl/platform/pixelformat.h"

#include "core/except.h"
#include "core/lexicalconverter.h"

#include "fakecontext.h"
#include "isolated.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kvt::GL;
namespace G = Kvt::Graphics;

// Padded X layouts upload with four components but store with three. BGR orders upload as given
// and store in RGB order, and passing true swaps each storage form for its sRGB form.
TEST(PixelFormat, FromImageLayouts) {
  struct Case {
    G::PixelFormat layout;
    PixelFormat upload, storage, srgb;
  } cases[] = {
      {G::LUMINANCE, LUMINANCE, LUMINANCE, SLUMINANCE},
      {G::LUMINANCE_ALPHA, LUMINANCE_ALPHA, LUMINANCE_ALPHA, SLUMINANCE_ALPHA},
      {G::RGB, RGB, RGB, SRGB},
      {G::RGBA, RGBA, RGBA, SRGB_ALPHA},
      {G::RGBX, RGBA, RGB, SRGB},
      {G::BGR, BGR, RGB, SRGB},
      {G::BGRA, BGRA, RGBA, SRGB_ALPHA},
      {G::BGRX, BGRA, RGB, SRGB},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(pixelformat_from_graphics(c.layout), c.upload) << c.layout;
    EXPECT_EQ(pixelformat_from_graphics(c.layout, false), c.storage) << c.layout;
    EXPECT_EQ(pixelformat_from_graphics(c.layout, true), c.srgb) << c.layout;
  }
  // Values the enumeration can hold without naming them (a negative one
  // would be undefined behaviour before the call).
  for (int bad : {0, 9, 15}) {
    // what() must be exactly the function name.
    try {
      pixelformat_from_graphics(static_cast<G::PixelFormat>(bad));
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "pixelformat_from_graphics") << bad;
    }
    // The sRGB overload must reject the same values.
    EXPECT_THROW(pixelformat_from_graphics(static_cast<G::PixelFormat>(bad), true), std::invalid_argument) << bad;
  }
}

TEST(PixelFormat, FormsAndSizes) {
  const PixelFormat unknown = static_cast<PixelFormat>(0x8D48); // STENCIL_INDEX8
  struct Case {
    PixelFormat fmt;
    PixelFormat base, unsized, srgb;
    unsigned count, component_size, pixel_size;
  } cases[] = {
      {RGB, RGB, RGB, SRGB, 3, 0, 3},
      {RGBA, RGBA, RGBA, SRGB_ALPHA, 4, 0, 4},
      {BGR, BGR, BGR, BGR, 3, 0, 3},
      {STENCIL_INDEX, STENCIL_INDEX, STENCIL_INDEX, STENCIL_INDEX, 1, 0, 1},
      {DEPTH_COMPONENT, DEPTH_COMPONENT, DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 0, 1},
      {SRGB, RGB, SRGB, SRGB, 3, 0, 3},
      {SLUMINANCE8, LUMINANCE, SLUMINANCE, SLUMINANCE8, 1, 1, 1},
      {SRGB8_ALPHA8, RGBA, SRGB_ALPHA, SRGB8_ALPHA8, 4, 1, 4},
      {RGBA32F, RGBA, RGBA, RGBA32F, 4, 4, 16},
      {RG32F, RG, RG, RG32F, 2, 4, 8},
      {R16F, RED, RED, R16F, 1, 2, 2},
      {RGB8, RGB, RGB, SRGB8, 3, 1, 3},
      {RGBA8, RGBA, RGBA, SRGB8_ALPHA8, 4, 1, 4},
      {LUMINANCE8, LUMINANCE, LUMINANCE, SLUMINANCE8, 1, 1, 1},
      {LUMINANCE8_ALPHA8, LUMINANCE_ALPHA, LUMINANCE_ALPHA, SLUMINANCE8_ALPHA8, 2, 1, 2},
      {DEPTH_COMPONENT24, DEPTH_COMPONENT, DEPTH_COMPONENT, DEPTH_COMPONENT24, 1, 3, 3},
      {DEPTH_COMPONENT32F, DEPTH_COMPONENT, DEPTH_COMPONENT, DEPTH_COMPONENT32F, 1, 4, 4},
  };
  // Each case fixes all six answers. For example, SRGB8_ALPHA8 has base RGBA and unsized form
  // SRGB_ALPHA, is its own sRGB form, and has 4 components of 1 byte, making 4 bytes.
  for (const Case &c : cases) {
    EXPECT_EQ(get_base_pixelformat(c.fmt), c.base) << std::hex << c.fmt;
    EXPECT_EQ(get_unsized_pixelformat(c.fmt), c.unsized) << std::hex << c.fmt;
    EXPECT_EQ(get_srgb_pixelformat(c.fmt), c.srgb) << std::hex << c.fmt;
    EXPECT_EQ(get_component_count(c.fmt), c.count) << std::hex << c.fmt;
    EXPECT_EQ(get_component_size(c.fmt), c.component_size) << std::hex << c.fmt;
    EXPECT_EQ(get_pixel_size(c.fmt), c.pixel_size) << std::hex << c.fmt;
  }
  // An unnamed value passes through each form helper unchanged and has component size 0.
  EXPECT_EQ(get_base_pixelformat(unknown), unknown);
  EXPECT_EQ(get_unsized_pixelformat(unknown), unknown);
  EXPECT_EQ(get_srgb_pixelformat(unknown), unknown);
  EXPECT_EQ(get_component_size(unknown), 0u);
  // Both size helpers must throw for the unknown value, each with the text "get_component_count".
  for (auto f : {get_component_count, get_pixel_size}) {
    try {
      f(unknown);
      ADD_FAILURE() << "unknown format has a size";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "get_component_count");
    }
  }
  require_pixelformat(unknown); // needs nothing, asks nothing
}

TEST(PixelFormat, SizedForms) {
  const PixelFormat X = static_cast<PixelFormat>(0); // throws
  struct Case {
    PixelFormat fmt;
    PixelFormat sizes[4]; // component sizes 1 to 4
  } cases[] = {
      {RED, {R8, R16F, X, R32F}},
      {RG, {RG8, RG16F, X, RG32F}},
      {RGB, {RGB8, RGB16F, X, RGB32F}},
      {RGBA16F, {RGBA8, RGBA16F, X, RGBA32F}},
      {LUMINANCE, {LUMINANCE8, X, X, X}},
      {LUMINANCE_ALPHA, {LUMINANCE8_ALPHA8, X, X, X}},
      {SRGB8, {SRGB8, X, X, X}},
      {SRGB_ALPHA, {SRGB8_ALPHA8, X, X, X}},
      {SLUMINANCE, {SLUMINANCE8, X, X, X}},
      {SLUMINANCE_ALPHA, {SLUMINANCE8_ALPHA8, X, X, X}},
      {DEPTH_COMPONENT, {X, DEPTH_COMPONENT16, DEPTH_COMPONENT24, X /* asks GL */}},
      {STENCIL_INDEX, {X, X, X, X}},
      {BGR, {X, X, X, X}},
      {BGRA, {X, X, X, X}},
      {static_cast<PixelFormat>(0x8D48), {X, X, X, X}},
  };
  // Sizes 0 and 5 fall outside 1..4 and always expect a throw. Sized cases such as RGBA16F and
  // SRGB8 answer as their family does. DEPTH_COMPONENT at size 4 is skipped because its answer
  // comes from the context, which DepthFormsFollowTheContext covers.
  for (const Case &c : cases) {
    for (unsigned size = 0; size <= 5; ++size) {
      PixelFormat expected = size >= 1 && size <= 4 ? c.sizes[size - 1] : X;
      if (c.fmt == DEPTH_COMPONENT && size == 4)
        continue;
      if (expected == X) {
        try {
          get_sized_pixelformat(c.fmt, size);
          ADD_FAILURE() << std::hex << c.fmt << " size " << size;
        } catch (const std::invalid_argument &e) {
          EXPECT_STREQ(e.what(), "get_sized_pixelformat");
        }
      } else {
        EXPECT_EQ(get_sized_pixelformat(c.fmt, size), expected) << std::hex << c.fmt << " size " << size;
      }
    }
  }
  struct Default {
    PixelFormat fmt, sized; // X: throws
  } defaults[] = {{RGBA32F, RGBA8}, {RGB, RGB8}, {SRGB, SRGB8}, {SLUMINANCE8, SLUMINANCE8}, {R16F, R8},
                  {STENCIL_INDEX, X}, {BGR, X}, {BGRA, X}};
  // Without a size the result is the family's 1-byte form: RGBA32F gives RGBA8, R16F gives R8, and
  // SLUMINANCE8 stays itself.
  for (const Default &d : defaults) {
    if (d.sized == X)
      EXPECT_THROW(get_sized_pixelformat(d.fmt), std::invalid_argument) << std::hex << d.fmt;
    else
      EXPECT_EQ(get_sized_pixelformat(d.fmt), d.sized) << std::hex << d.fmt;
  }
}

TEST(PixelFormat, DepthFormsFollowTheContext) {
  // Version 3.0, or 2.1 with GL_ARB_depth_buffer_float, gives the float 32-bit depth format; 2.1
  // without that extension gives the fixed-point one.
  for (auto [setup, expected] : {std::pair(KvtTest::fake_gl("3.0 Fake", ""), "DEPTH_COMPONENT32F"),
                                 std::pair(KvtTest::fake_gl("2.1 Fake", ""), "DEPTH_COMPONENT32"),
                                 std::pair(KvtTest::fake_gl("2.1 Fake", "GL_ARB_depth_buffer_float"), "DEPTH_COMPONENT32F")}) {
    // The init-capture copies setup into the isolated run.
    std::string out = KvtTest::run_isolated([setup = setup] {
      KvtTest::FakeGL::install(setup);
      std::string r;
      // The default, size 4, and the defaults of the 16-bit and float sized depth forms must all
      // give the same context-chosen format, so out repeats it four times. Note that
      // DEPTH_COMPONENT16's default is the 4-byte form, not itself.
      for (PixelFormat f : {get_sized_pixelformat(DEPTH_COMPONENT, 4), get_sized_pixelformat(DEPTH_COMPONENT),
                            get_sized_pixelformat(DEPTH_COMPONENT16), get_sized_pixelformat(DEPTH_COMPONENT32F)})
        r += f == DEPTH_COMPONENT32F ? "DEPTH_COMPONENT32F " : f == DEPTH_COMPONENT32 ? "DEPTH_COMPONENT32 " : "other ";
      return r;
    });
    std::string e = expected;
    EXPECT_EQ(out, e + " " + e + " " + e + " " + e + " ") << setup.version << " " << setup.extensions;
  }
}

TEST(PixelFormat, StorageForms) {
  const PixelFormat unknown = static_cast<PixelFormat>(0x8D48); // STENCIL_INDEX8
  struct Case {
    PixelFormat fmt;
    bool has_sized;
    PixelFormat stored; // where the context takes only sized storage formats
  } cases[] = {
      {RED, true, R8},
      {RG, true, RG8},
      {RGB, true, RGB8},
      {RGBA, true, RGBA8},
      {LUMINANCE, true, LUMINANCE8},
      {LUMINANCE_ALPHA, true, LUMINANCE8_ALPHA8},
      {SRGB, true, SRGB8},
      {SRGB_ALPHA, true, SRGB8_ALPHA8},
      {SLUMINANCE, true, SLUMINANCE8},
      {SLUMINANCE_ALPHA, true, SLUMINANCE8_ALPHA8},
      {DEPTH_COMPONENT, true, DEPTH_COMPONENT32},
      {STENCIL_INDEX, false, STENCIL_INDEX},
      {BGR, false, BGR},
      {BGRA, false, BGRA},
      {RGBA16F, false, RGBA16F},
      {SRGB8, false, SRGB8},
      {DEPTH_COMPONENT24, false, DEPTH_COMPONENT24},
      {unknown, false, unknown},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(has_sized_form(c.fmt), c.has_sized) << std::hex << c.fmt;
    // Only unsized formats have a sized form to go to, and each has one.
    if (c.has_sized) {
      EXPECT_EQ(get_component_size(c.fmt), 0u) << std::hex << c.fmt;
      // DEPTH_COMPONENT's default sized form depends on the context, so only its storage form,
      // DEPTH_COMPONENT32, is checked, in the fake-GL loop.
      if (c.fmt != DEPTH_COMPONENT) {
        EXPECT_EQ(get_sized_pixelformat(c.fmt), c.stored) << std::hex << c.fmt;
      }
    }
  }
  // With and without the sized-storage requirement.
  for (const char *extensions : {"GL_EXT_texture", "GL_EXT_texture GL_ARB_depth_texture"}) {
    // With GL_ARB_depth_texture present, get_storage_pixelformat must turn each format that has a
    // sized form into that form; with only GL_EXT_texture, every format is stored as given.
    bool sized_only = std::string(extensions).find("depth") != std::string::npos;
    std::string out = KvtTest::run_isolated([&] {
      // Both runs use version 1.3, so only the depth-texture extension differs between them.
      KvtTest::FakeGL::install(KvtTest::fake_gl("1.3 Fake", extensions));
      // The formats stored otherwise than expected, each with what it got.
      std::string r;
      for (const Case &c : cases) {
        PixelFormat got = get_storage_pixelformat(c.fmt);
        // r collects only mismatches, as pairs of numeric values, so an empty string means every
        // case was stored as expected.
        if (got != (sized_only ? c.stored : c.fmt))
          r += std::to_string(c.fmt) + "->" + std::to_string(got) + " ";
      }
      return r;
    });
    EXPECT_EQ(out, "") << extensions;
  }
}

// Each case names the fake version and extensions and what require_pixelformat must report. For
// example, RG8 on plain 2.1 lacks GL_ARB_texture_rg, while on 3.0 RG32F needs no extension.
TEST(PixelFormat, RequiredExtensions) {
  struct Case {
    const char *version;
    const char *extensions;
    PixelFormat fmt;
    const char *expected; // "ok" or the missing extension
  } cases[] = {
      {"1.1 Fake", "", RGB, "ok"},
      {"1.1 Fake", "", LUMINANCE8, "ok"},
      {"1.1 Fake", "", RGBA, "ok"},
      {"2.1 Fake", "GL_ARB_texture_rg", R16F, "GL_ARB_texture_float"},
      {"2.1 Fake", "GL_ARB_texture_rg GL_ARB_texture_float", R16F, "ok"},
      {"2.1 Fake", "", RG8, "GL_ARB_texture_rg"},
      {"3.0 Fake", "", RG32F, "ok"},
      {"1.3 Fake", "", DEPTH_COMPONENT24, "GL_ARB_depth_texture"},
      {"1.3 Fake", "GL_ARB_depth_texture", DEPTH_COMPONENT16, "GL_OES_required_internalformat"},
      {"1.4 Fake", "", DEPTH_COMPONENT32, "ok"},
      {"2.1 Fake", "", DEPTH_COMPONENT32F, "GL_ARB_depth_buffer_float"},
      {"1.1 Fake", "", BGRA, "GL_EXT_bgra"},
      {"1.2 Fake", "", BGR, "ok"},
      {"2.0 Fake", "", SRGB8_ALPHA8, "GL_EXT_texture_sRGB"},
      {"2.1 Fake", "", SLUMINANCE, "ok"},
      {"1.3 Fake", "", RGBA8, "GL_OES_required_internalformat"},
      {"2.1 Fake", "", STENCIL_INDEX, "GL_OES_texture_stencil8"},
      {"2.1 Fake", "GL_ARB_texture_stencil8", STENCIL_INDEX, "ok"},
      {"1.1 Fake", "", RGBA32F, "GL_ARB_texture_float"},
  };
  for (const Case &c : cases) {
    std::string out = KvtTest::run_isolated([&] {
      KvtTest::FakeGL::install(KvtTest::fake_gl(c.version, c.extensions));
      std::string r;
      // Twice: a failed requirement is checked again.
      for (int i = 0; i < 2; ++i) {
        try {
          require_pixelformat(c.fmt);
          r += "ok";
        } catch (const unsupported_extension &e) {
          r += e.what();
        }
        // A space is appended only after the first round, so the expected text for X is "X X".
        r += i == 0 ? " " : "";
      }
      return r;
    });
    // Matching both halves shows that the second call throws the same extension again rather than
    // passing after the first failure.
    EXPECT_EQ(out, std::string(c.expected) + " " + c.expected) << c.version << " " << std::hex << c.fmt;
  }
}

TEST(PixelFormat, TextForm) {
  struct Case {
    const char *text;
    PixelFormat fmt;
  } good[] = {{"STENCIL_INDEX", STENCIL_INDEX},
              {"DEPTH_COMPONENT", DEPTH_COMPONENT},
              {"RED", RED},
              {"RG", RG},
              {"RGB", RGB},
              {"RGBA", RGBA},
              {"BGR", BGR},
              {"BGRA", BGRA},
              {"SRGB", SRGB},
              {"SRGB_ALPHA", SRGB_ALPHA},
              {"LUMINANCE", LUMINANCE},
              {"LUMINANCE_ALPHA", LUMINANCE_ALPHA},
              {"SLUMINANCE", SLUMINANCE},
              {"SLUMINANCE_ALPHA", SLUMINANCE_ALPHA}};
  for (const Case &c : good)
    EXPECT_EQ(Kvt::lexical_cast<PixelFormat>(std::string(c.text)), c.fmt) << c.text;
  // Sized names such as SRGB8 and RGBA8 are rejected just like misspellings, with the same
  // lexical_error message.
  for (const char *bad : {"rgb", "SRGB8", "RGBA8", "RGB ", "", "GL_RGB"}) {
    try {
      Kvt::lexical_cast<PixelFormat>(std::string(bad));
      ADD_FAILURE() << bad;
    } catch (const Kvt::lexical_error &e) {
      EXPECT_EQ(std::string(e.what()), std::string("conversion of '") + bad + "' to PixelFormat");
    }
  }
}
