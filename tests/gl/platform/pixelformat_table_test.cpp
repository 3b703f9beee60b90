/*
 * Checks the pixel-format helpers without a GL context. A table of every named format drives
 * checks of its name, unsized form, base, component count, component size and pixel size, and the
 * same table feeds the sized-form, sRGB and text-parsing tests. Values outside the table must come
 * back unchanged from the form helpers, report component size 0 and need no extension, while the
 * count and size helpers throw std::invalid_argument with the function's name. Image layouts map
 * to an upload format and a storage format, and layout values with no member throw. DataType's
 * text form and byte sizes are checked last.
 */
#include <gtest/gtest.h>

#include "core/except.h"
#include "core/lexicalconverter.h"
#include "gl/platform/datatype.h"
#include "gl/platform/pixelformat.h"

#include <stdexcept>
#include <string>

using namespace Kvt::GL;
namespace Gfx = Kvt::Graphics;

namespace {

std::string name(PixelFormat fmt) { return Kvt::lexical_cast<std::string>(fmt); }

// Every format of the engine with its unsized form, base, component count and
// bytes per component.
struct Row {
  PixelFormat fmt;
  const char *text;
  // The family an unsized format belongs to; unsized formats, sRGB ones included, map to
  // themselves, e.g. SRGB8 maps to SRGB.
  PixelFormat unsized;
  // The base also drops sRGB: SRGB8 and SRGB both have base RGB.
  PixelFormat base;
  unsigned components;
  // Bytes per component, 0 for unsized formats, which have no fixed size.
  unsigned component_size;
};

// Rows with component size 0 are the unsized formats that the text parser accepts; the other rows
// are sized and must be rejected, which TextInput relies on.
const Row rows[] = {
    {STENCIL_INDEX, "STENCIL_INDEX", STENCIL_INDEX, STENCIL_INDEX, 1, 0},
    {DEPTH_COMPONENT, "DEPTH_COMPONENT", DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 0},
    {RED, "RED", RED, RED, 1, 0},
    {RGB, "RGB", RGB, RGB, 3, 0},
    {RGBA, "RGBA", RGBA, RGBA, 4, 0},
    {LUMINANCE, "LUMINANCE", LUMINANCE, LUMINANCE, 1, 0},
    {LUMINANCE_ALPHA, "LUMINANCE_ALPHA", LUMINANCE_ALPHA, LUMINANCE_ALPHA, 2, 0},
    {BGR, "BGR", BGR, BGR, 3, 0},
    {BGRA, "BGRA", BGRA, BGRA, 4, 0},
    {RG, "RG", RG, RG, 2, 0},
    {SRGB, "SRGB", SRGB, RGB, 3, 0},
    {SRGB_ALPHA, "SRGB_ALPHA", SRGB_ALPHA, RGBA, 4, 0},
    {SLUMINANCE_ALPHA, "SLUMINANCE_ALPHA", SLUMINANCE_ALPHA, LUMINANCE_ALPHA, 2, 0},
    {SLUMINANCE, "SLUMINANCE", SLUMINANCE, LUMINANCE, 1, 0},
    {R8, "R8", RED, RED, 1, 1},
    {R16F, "R16F", RED, RED, 1, 2},
    {R32F, "R32F", RED, RED, 1, 4},
    {RG8, "RG8", RG, RG, 2, 1},
    {RG16F, "RG16F", RG, RG, 2, 2},
    {RG32F, "RG32F", RG, RG, 2, 4},
    {RGB8, "RGB8", RGB, RGB, 3, 1},
    {RGB16F, "RGB16F", RGB, RGB, 3, 2},
    {RGB32F, "RGB32F", RGB, RGB, 3, 4},
    {RGBA8, "RGBA8", RGBA, RGBA, 4, 1},
    {RGBA16F, "RGBA16F", RGBA, RGBA, 4, 2},
    {RGBA32F, "RGBA32F", RGBA, RGBA, 4, 4},
    {LUMINANCE8, "LUMINANCE8", LUMINANCE, LUMINANCE, 1, 1},
    {LUMINANCE8_ALPHA8, "LUMINANCE8_ALPHA8", LUMINANCE_ALPHA, LUMINANCE_ALPHA, 2, 1},
    {SRGB8, "SRGB8", SRGB, RGB, 3, 1},
    {SRGB8_ALPHA8, "SRGB8_ALPHA8", SRGB_ALPHA, RGBA, 4, 1},
    {SLUMINANCE8, "SLUMINANCE8", SLUMINANCE, LUMINANCE, 1, 1},
    {SLUMINANCE8_ALPHA8, "SLUMINANCE8_ALPHA8", SLUMINANCE_ALPHA, LUMINANCE_ALPHA, 2, 1},
    {DEPTH_COMPONENT16, "DEPTH_COMPONENT16", DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 2},
    {DEPTH_COMPONENT24, "DEPTH_COMPONENT24", DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 3},
    {DEPTH_COMPONENT32, "DEPTH_COMPONENT32", DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 4},
    {DEPTH_COMPONENT32F, "DEPTH_COMPONENT32F", DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 4},
};

// Runs f and requires a std::invalid_argument whose what() equals what exactly. Returning normally
// is reported with context, and any other exception type escapes the try and fails the test.
template <typename F>
void expect_invalid_argument(F f, const std::string &what, const std::string &context) {
  try {
    f();
    ADD_FAILURE() << context << ": nothing thrown";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(e.what(), what) << context;
  }
}

} // namespace

TEST(PixelFormat, TableOfFormats) {
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(name(r.fmt), r.text);
    EXPECT_EQ(get_unsized_pixelformat(r.fmt), r.unsized);
    EXPECT_EQ(get_base_pixelformat(r.fmt), r.base);
    EXPECT_EQ(get_component_count(r.fmt), r.components);
    EXPECT_EQ(get_component_size(r.fmt), r.component_size);
    // Unsized formats count one byte per component, so RGB gives 3 * 1 = 3 while RGBA32F gives 4 *
    // 4 = 16.
    EXPECT_EQ(get_pixel_size(r.fmt), r.components * (r.component_size ? r.component_size : 1));
  }
}

// Spot values from the table. DEPTH_COMPONENT24 is one component of 3 bytes, and an sRGB sized
// format keeps sRGB in its unsized form but not in its base.
TEST(PixelFormat, SizesOfTheWorkedExamples) {
  EXPECT_EQ(get_pixel_size(RGB), 3u);
  EXPECT_EQ(get_pixel_size(RGBA32F), 16u);
  EXPECT_EQ(get_pixel_size(DEPTH_COMPONENT24), 3u);
  EXPECT_EQ(get_pixel_size(DEPTH_COMPONENT), 1u);
  EXPECT_EQ(get_pixel_size(STENCIL_INDEX), 1u);
  EXPECT_EQ(get_pixel_size(BGR), 3u);
  EXPECT_EQ(get_pixel_size(RG32F), 8u);
  EXPECT_EQ(get_component_size(RGB), 0u);
  EXPECT_EQ(get_base_pixelformat(SLUMINANCE8), LUMINANCE);
  EXPECT_EQ(get_unsized_pixelformat(SLUMINANCE8), SLUMINANCE);
}

TEST(PixelFormat, UnknownFormatsPassThroughOrThrow) {
  // STENCIL_INDEX8 and a compressed format.
  for (unsigned value : {0x8D48u, 0x83F0u, 0u}) {
    PixelFormat fmt = PixelFormat(value);
    std::string context = name(fmt);
    // Unknown values, 0 included, come back unchanged from every form helper, have component size
    // 0 and require no extension, while each helper that needs a count or a sized form throws.
    EXPECT_EQ(get_base_pixelformat(fmt), fmt) << context;
    EXPECT_EQ(get_unsized_pixelformat(fmt), fmt) << context;
    EXPECT_EQ(get_srgb_pixelformat(fmt), fmt) << context;
    EXPECT_EQ(get_component_size(fmt), 0u) << context;
    EXPECT_NO_THROW(require_pixelformat(fmt)) << context;
    expect_invalid_argument([&] { get_component_count(fmt); }, "get_component_count", context);
    // get_pixel_size is expected to fail with the message "get_component_count" as well, not with
    // its own name.
    expect_invalid_argument([&] { get_pixel_size(fmt); }, "get_component_count", context);
    expect_invalid_argument([&] { get_sized_pixelformat(fmt); }, "get_sized_pixelformat", context);
    for (unsigned size = 0; size <= 5; ++size)
      expect_invalid_argument([&] { get_sized_pixelformat(fmt, size); }, "get_sized_pixelformat",
                              context + " size " + std::to_string(size));
  }
  // An unnamed value prints as PixelFormat(0x...) with lowercase hex digits.
  EXPECT_EQ(name(PixelFormat(0x8D48)), "PixelFormat(0x8d48)");
}

TEST(PixelFormat, FromImageLayouts) {
  struct Case {
    Gfx::PixelFormat layout;
    PixelFormat upload, storage, srgb_storage;
  } cases[] = {
      {Gfx::LUMINANCE, LUMINANCE, LUMINANCE, SLUMINANCE},
      {Gfx::LUMINANCE_ALPHA, LUMINANCE_ALPHA, LUMINANCE_ALPHA, SLUMINANCE_ALPHA},
      {Gfx::RGB, RGB, RGB, SRGB},
      {Gfx::RGBA, RGBA, RGBA, SRGB_ALPHA},
      {Gfx::RGBX, RGBA, RGB, SRGB},
      {Gfx::BGR, BGR, RGB, SRGB},
      {Gfx::BGRA, BGRA, RGBA, SRGB_ALPHA},
      {Gfx::BGRX, BGRA, RGB, SRGB},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(pixelformat_from_graphics(c.layout), c.upload);
    EXPECT_EQ(pixelformat_from_graphics(c.layout, false), c.storage);
    EXPECT_EQ(pixelformat_from_graphics(c.layout, true), c.srgb_storage);
  }
  // Within the range of the enumeration; values outside it can't be formed.
  for (int layout : {0, 9, 15}) {
    std::string context = "layout " + std::to_string(layout);
    // None of these values maps to a format, so each of the three overloads must throw with the
    // same function name.
    Gfx::PixelFormat l = Gfx::PixelFormat(layout);
    expect_invalid_argument([&] { pixelformat_from_graphics(l); }, "pixelformat_from_graphics", context);
    expect_invalid_argument([&] { pixelformat_from_graphics(l, false); }, "pixelformat_from_graphics", context);
    expect_invalid_argument([&] { pixelformat_from_graphics(l, true); }, "pixelformat_from_graphics", context);
  }
}

// Sizes whose answer doesn't depend on the context: 32-bit depth does, and
// is checked with a context.
TEST(PixelFormat, SizedForms) {
  const PixelFormat X = PixelFormat(0); // throws
  struct Case {
    PixelFormat fmt;
    PixelFormat sized[4];
  } cases[] = {
      {RED, {R8, R16F, X, R32F}},
      {RG, {RG8, RG16F, X, RG32F}},
      {RGB, {RGB8, RGB16F, X, RGB32F}},
      {RGBA, {RGBA8, RGBA16F, X, RGBA32F}},
      {LUMINANCE, {LUMINANCE8, X, X, X}},
      {LUMINANCE_ALPHA, {LUMINANCE8_ALPHA8, X, X, X}},
      {SRGB, {SRGB8, X, X, X}},
      {SRGB_ALPHA, {SRGB8_ALPHA8, X, X, X}},
      {SLUMINANCE, {SLUMINANCE8, X, X, X}},
      {SLUMINANCE_ALPHA, {SLUMINANCE8_ALPHA8, X, X, X}},
      {STENCIL_INDEX, {X, X, X, X}},
      {BGR, {X, X, X, X}},
      {BGRA, {X, X, X, X}},
  };
  // Every table row in a family is tried with sizes 0 to 5. Index size - 1 in sized picks the
  // answer, and X means a throw, so sizes 0 and 5 and each X slot must throw. For example, RGB16F
  // with size 4 gives RGB32F and with size 3 throws.
  for (const Case &c : cases) {
    // The sized members of the family give the same answers as its unsized form.
    for (const Row &r : rows) {
      if (r.unsized != c.fmt)
        continue;
      for (unsigned size = 0; size <= 5; ++size) {
        std::string context = name(r.fmt) + " size " + std::to_string(size);
        PixelFormat want = size >= 1 && size <= 4 ? c.sized[size - 1] : X;
        if (want == X)
          expect_invalid_argument([&] { get_sized_pixelformat(r.fmt, size); }, "get_sized_pixelformat", context);
        else
          EXPECT_EQ(get_sized_pixelformat(r.fmt, size), want) << context;
      }
      // Without a size the answer is the size-1 form, so the default throws exactly where sized[0]
      // is X.
      std::string context = name(r.fmt) + " default";
      if (c.sized[0] == X)
        expect_invalid_argument([&] { get_sized_pixelformat(r.fmt); }, "get_sized_pixelformat", context);
      else
        EXPECT_EQ(get_sized_pixelformat(r.fmt), c.sized[0]) << context;
    }
  }
  // Depth formats resolve sizes 2 and 3 without a context; size 4 and the default depend on float
  // depth support and are left to the GL tests.
  for (PixelFormat depth : {DEPTH_COMPONENT, DEPTH_COMPONENT16, DEPTH_COMPONENT24, DEPTH_COMPONENT32, DEPTH_COMPONENT32F}) {
    EXPECT_EQ(get_sized_pixelformat(depth, 2), DEPTH_COMPONENT16) << name(depth);
    EXPECT_EQ(get_sized_pixelformat(depth, 3), DEPTH_COMPONENT24) << name(depth);
    for (unsigned size : {0u, 1u, 5u})
      expect_invalid_argument([&] { get_sized_pixelformat(depth, size); }, "get_sized_pixelformat",
                              name(depth) + " size " + std::to_string(size));
  }
  // The family's answer ignores the format's own size: RGBA16F at size 1 gives RGBA8, and RGBA32F
  // defaults to RGBA8.
  EXPECT_EQ(get_sized_pixelformat(RGBA16F, 1), RGBA8);
  EXPECT_EQ(get_sized_pixelformat(RGBA32F), RGBA8);
}

TEST(PixelFormat, SrgbForms) {
  struct Case {
    PixelFormat fmt, srgb;
  } changed[] = {
      {RGB, SRGB},           {RGBA, SRGB_ALPHA},         {LUMINANCE, SLUMINANCE},
      {LUMINANCE_ALPHA, SLUMINANCE_ALPHA}, {RGB8, SRGB8}, {RGBA8, SRGB8_ALPHA8},
      {LUMINANCE8, SLUMINANCE8}, {LUMINANCE8_ALPHA8, SLUMINANCE8_ALPHA8},
  };
  // Only the eight listed formats change; every other row, the sRGB ones included, maps to itself.
  for (const Row &r : rows) {
    PixelFormat want = r.fmt;
    for (const Case &c : changed)
      if (c.fmt == r.fmt)
        want = c.srgb;
    EXPECT_EQ(get_srgb_pixelformat(r.fmt), want) << r.text;
  }
}

TEST(PixelFormat, TextInput) {
  for (const Row &r : rows) {
    PixelFormat fmt = PixelFormat(0);
    // Only unsized names parse, and they parse back to the same value; names of sized formats
    // throw lexical_error with the fixed conversion message.
    if (r.component_size == 0) {
      EXPECT_NO_THROW(fmt = Kvt::lexical_cast<PixelFormat>(std::string(r.text))) << r.text;
      EXPECT_EQ(fmt, r.fmt) << r.text;
    } else {
      // Sized formats have no text form.
      try {
        Kvt::lexical_cast<PixelFormat>(std::string(r.text));
        ADD_FAILURE() << r.text << " was accepted";
      } catch (const Kvt::lexical_error &e) {
        EXPECT_EQ(e.what(), "conversion of '" + std::string(r.text) + "' to PixelFormat");
      }
    }
  }
  // Parsing is exact. Lowercase or mixed case, a GL_ prefix, surrounding spaces, an empty string
  // and even the PixelFormat(0x...) text printed for unnamed values are all rejected.
  for (const char *text : {"rgb", "Rgba", "GL_RGB", " RGB", "RGB ", "", "PixelFormat(0x1907)", "0x1907"}) {
    try {
      Kvt::lexical_cast<PixelFormat>(std::string(text));
      ADD_FAILURE() << "'" << text << "' was accepted";
    } catch (const Kvt::lexical_error &e) {
      EXPECT_EQ(e.what(), "conversion of '" + std::string(text) + "' to PixelFormat");
    }
  }
}

// Each DataType name round-trips through lexical_cast and has the listed size in bytes, e.g.
// HALF_FLOAT has 2.
TEST(DataType, TextAndSizes) {
  struct Case {
    DataType type;
    const char *text;
    unsigned size;
  } cases[] = {
      {BYTE, "BYTE", 1}, {UNSIGNED_BYTE, "UNSIGNED_BYTE", 1}, {SHORT, "SHORT", 2}, {UNSIGNED_SHORT, "UNSIGNED_SHORT", 2},
      {INT, "INT", 4},   {UNSIGNED_INT, "UNSIGNED_INT", 4},   {FLOAT, "FLOAT", 4}, {HALF_FLOAT, "HALF_FLOAT", 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Kvt::lexical_cast<std::string>(c.type), c.text);
    EXPECT_EQ(Kvt::lexical_cast<DataType>(std::string(c.text)), c.type) << c.text;
    EXPECT_EQ(get_type_size(c.type), c.size) << c.text;
  }
  // Three enumerators are pinned to fixed numeric values.
  EXPECT_EQ(UNSIGNED_BYTE, 0x1401);
  EXPECT_EQ(UNSIGNED_SHORT, 0x1403);
  EXPECT_EQ(FLOAT, 0x1406);
  // An unnamed type prints as DataType(0x...) and has no size, so get_type_size throws with its
  // own name.
  EXPECT_EQ(Kvt::lexical_cast<std::string>(DataType(0x8368)), "DataType(0x8368)");
  expect_invalid_argument([] { get_type_size(DataType(0x8368)); }, "get_type_size", "unnamed type");
  // As with PixelFormat, parsing accepts only the exact uppercase names.
  for (const char *text : {"float", "GL_FLOAT", "UNSIGNED", ""}) {
    try {
      Kvt::lexical_cast<DataType>(std::string(text));
      ADD_FAILURE() << "'" << text << "' was accepted";
    } catch (const Kvt::lexical_error &e) {
      EXPECT_EQ(e.what(), "conversion of '" + std::string(text) + "' to DataType");
    }
  }
}
