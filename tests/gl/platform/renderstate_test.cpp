/*
 * Checks the render-state types without a real GL context. Enum values are converted to and from
 * text with Kvt::lexical_cast, and preset objects are compared by address and value. Blend
 * equations and PixelStore::from_image run against a fake GL whose version and extension list each
 * case chooses. Each fake-GL case goes through KvtTest::run_isolated with its own FakeGL::install.
 * The string it returns, or, as the expected values show, "exception: " plus the thrown text, is
 * compared outside.
 */
#include "gl/platform/blend.h"
#include "gl/platform/cullface.h"
#include "gl/platform/depthtest.h"
#include "gl/platform/except.h"
#include "gl/platform/pixelstore.h"
#include "gl/platform/predicate.h"

#include "graphics/image.h"
#include "graphics/imageloader.h"

#include "core/except.h"
#include "core/lexicalconverter.h"

#include "fakecontext.h"
#include "isolated.h"

#include <gtest/gtest.h>

using namespace Kvt::GL;

// Each text is the GL token without its GL_ prefix, and the conversion must work both ways.
TEST(RenderStateText, BlendFactors) {
  struct Case {
    const char *text;
    BlendFactor value;
  } cases[] = {{"ZERO", ZERO},
               {"ONE", ONE},
               {"SRC_COLOR", SRC_COLOR},
               {"ONE_MINUS_SRC_COLOR", ONE_MINUS_SRC_COLOR},
               {"SRC_ALPHA", SRC_ALPHA},
               {"ONE_MINUS_SRC_ALPHA", ONE_MINUS_SRC_ALPHA},
               {"DST_ALPHA", DST_ALPHA},
               {"ONE_MINUS_DST_ALPHA", ONE_MINUS_DST_ALPHA},
               {"DST_COLOR", DST_COLOR},
               {"ONE_MINUS_DST_COLOR", ONE_MINUS_DST_COLOR},
               {"CONSTANT_COLOR", CONSTANT_COLOR},
               {"ONE_MINUS_CONSTANT_COLOR", ONE_MINUS_CONSTANT_COLOR},
               {"CONSTANT_ALPHA", CONSTANT_ALPHA},
               {"ONE_MINUS_CONSTANT_ALPHA", ONE_MINUS_CONSTANT_ALPHA}};
  for (const Case &c : cases) {
    EXPECT_EQ(Kvt::lexical_cast<BlendFactor>(std::string(c.text)), c.value) << c.text;
    EXPECT_EQ(Kvt::lexical_cast<std::string>(c.value), c.text) << c.text;
  }
  // A value outside the table turns into the type name with the value in hex, instead of failing.
  EXPECT_EQ(Kvt::lexical_cast<std::string>(static_cast<BlendFactor>(0x8005)), "BlendFactor(0x8005)");
  // Parsing is exact: lower case, the GL_ prefix, a trailing blank, the empty string and a factor
  // absent from the table are all refused with a lexical_error naming the text and the type.
  for (const char *bad : {"one", "GL_ONE", "ONE ", "", "SRC_ALPHA_SATURATE"}) {
    try {
      Kvt::lexical_cast<BlendFactor>(std::string(bad));
      ADD_FAILURE() << bad;
    } catch (const Kvt::lexical_error &e) {
      EXPECT_EQ(std::string(e.what()), std::string("conversion of '") + bad + "' to BlendFactor");
    }
  }
}

TEST(RenderStateText, PredicatesAndWindings) {
  struct Case {
    const char *text;
    Predicate value;
  } cases[] = {{"NEVER", NEVER},     {"LESS", LESS},         {"EQUAL", EQUAL},   {"LEQUAL", LEQUAL},
               {"GREATER", GREATER}, {"NOTEQUAL", NOTEQUAL}, {"GEQUAL", GEQUAL}, {"ALWAYS", ALWAYS}};
  for (const Case &c : cases) {
    EXPECT_EQ(Kvt::lexical_cast<Predicate>(std::string(c.text)), c.value) << c.text;
    EXPECT_EQ(Kvt::lexical_cast<std::string>(c.value), c.text) << c.text;
  }
  // Predicates follow the same rules as blend factors: unknown values print as Predicate with hex,
  // and lower case or other spellings are refused.
  EXPECT_EQ(Kvt::lexical_cast<std::string>(static_cast<Predicate>(0x208)), "Predicate(0x208)");
  for (const char *bad : {"less", "LESS_EQUAL", ""}) {
    try {
      Kvt::lexical_cast<Predicate>(std::string(bad));
      ADD_FAILURE() << bad;
    } catch (const Kvt::lexical_error &e) {
      EXPECT_EQ(std::string(e.what()), std::string("conversion of '") + bad + "' to Predicate");
    }
  }
  // Windings are spelled out in full; the short forms CW and CCW are refused.
  EXPECT_EQ(Kvt::lexical_cast<FaceWinding>(std::string("CLOCKWISE")), CLOCKWISE);
  EXPECT_EQ(Kvt::lexical_cast<FaceWinding>(std::string("COUNTERCLOCKWISE")), COUNTERCLOCKWISE);
  for (const char *bad : {"clockwise", "CW", "CCW", ""}) {
    try {
      Kvt::lexical_cast<FaceWinding>(std::string(bad));
      ADD_FAILURE() << bad;
    } catch (const Kvt::lexical_error &e) {
      EXPECT_EQ(std::string(e.what()), std::string("conversion of '") + bad + "' to FaceWinding");
    }
  }
}

TEST(RenderState, SharedObjects) {
  // get_reverse returns the shared preset itself, even when called on a temporary, so the
  // addresses match.
  EXPECT_EQ(&CullFace::clockwise().get_reverse(), &CullFace::counterclockwise());
  EXPECT_EQ(&CullFace::counterclockwise().get_reverse(), &CullFace::clockwise());
  EXPECT_EQ(&CullFace(CLOCKWISE).get_reverse(), &CullFace::counterclockwise());
  // Defaults seen through getters: front face counterclockwise, blend FUNC_ADD with destination
  // ZERO, depth compare LESS.
  EXPECT_EQ(CullFace().get_front_face(), COUNTERCLOCKWISE);
  EXPECT_EQ(Blend::alpha().get_src(), SRC_ALPHA);
  EXPECT_EQ(Blend::alpha().get_dst(), ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(Blend::additive().get_src(), ONE);
  EXPECT_EQ(Blend::additive().get_dst(), ONE);
  EXPECT_EQ(Blend::additive_alpha().get_src(), SRC_ALPHA);
  EXPECT_EQ(Blend::additive_alpha().get_dst(), ONE);
  EXPECT_EQ(Blend().get_equation(), FUNC_ADD);
  EXPECT_EQ(Blend().get_dst(), ZERO);
  EXPECT_EQ(DepthTest::lequal().get_compare(), LEQUAL);
  EXPECT_TRUE(DepthTest::lequal().get_write());
  EXPECT_EQ(DepthTest().get_compare(), LESS);
}

// The Blend is built with the case's equation on a fake GL. FUNC_ADD needs nothing. MIN and MAX
// need GL_EXT_blend_minmax on 1.3 but nothing on 1.4. The two subtract equations need
// GL_EXT_blend_subtract, and minmax alone is not enough.
TEST(RenderState, BlendEquationsNeedTheirExtensions) {
  struct Case {
    const char *version;
    const char *extensions;
    BlendEquation eq;
    const char *expected;
  } cases[] = {
      {"1.3 Fake", "", FUNC_ADD, "ok"},
      {"1.3 Fake", "", MIN, "GL_EXT_blend_minmax"},
      {"1.3 Fake", "GL_EXT_blend_minmax", MAX, "ok"},
      {"1.3 Fake", "GL_EXT_blend_minmax", FUNC_SUBTRACT, "GL_EXT_blend_subtract"},
      {"1.3 Fake", "GL_EXT_blend_subtract", FUNC_REVERSE_SUBTRACT, "ok"},
      {"1.4 Fake", "", MIN, "ok"},
  };
  for (const Case &c : cases) {
    std::string out = KvtTest::run_isolated([&] {
      KvtTest::FakeGL::install(KvtTest::fake_gl(c.version, c.extensions));
      Blend b(c.eq, ONE, ONE);
      return std::string(b.get_equation() == c.eq ? "ok" : "wrong equation");
    });
    // Extension names start with G, so the first letter of expected tells "ok" apart from the name
    // of the missing extension, which the isolated run reports after "exception: ".
    EXPECT_EQ(out, c.expected[0] == 'o' ? std::string("ok") : std::string("exception: ") + c.expected)
        << c.version << " " << c.extensions << " " << std::hex << c.eq;
  }
}

namespace {

// Images of a chosen layout and stride, without pixels worth decoding.
class LayoutLoader : public Kvt::Graphics::ImageLoader {
public:
  LayoutLoader(Kvt::Graphics::PixelFormat f, unsigned w, unsigned s) : fmt(f), width(w), stride(s) {}
  // Allocates an image two rows high with the given format, width and row stride in bytes, and
  // fills no pixels, since only the layout matters to these checks.
  void load(Kvt::Graphics::Image::Data &data) override { data.allocate(fmt, width, 2, stride); }

private:
  Kvt::Graphics::PixelFormat fmt;
  unsigned width, stride;
};

} // namespace

// The expected values fit this rule. Row length is the stride divided by the pixel size, rounded
// down (RGB 32/3 gives 10, BGR 20/3 gives 6). Alignment is the largest of 8, 4, 2 and 1 that
// divides the stride (32 gives 8, 30 gives 2, 20 gives 4, 3 gives 1). Image height is always 0.
TEST(RenderState, PixelStoreFromImage) {
  struct Case {
    Kvt::Graphics::PixelFormat fmt;
    unsigned width, stride;
    int row_length, alignment;
  } cases[] = {
      {Kvt::Graphics::RGB, 10, 32, 10, 8},   {Kvt::Graphics::RGB, 10, 30, 10, 2},
      {Kvt::Graphics::RGBA, 3, 12, 3, 4},    {Kvt::Graphics::LUMINANCE, 3, 3, 3, 1},
      {Kvt::Graphics::RGBX, 256, 1024, 256, 8}, {Kvt::Graphics::LUMINANCE_ALPHA, 3, 6, 3, 2},
      {Kvt::Graphics::BGR, 5, 20, 6, 4},
  };
  for (const Case &c : cases) {
    std::string out = KvtTest::run_isolated([&] {
      KvtTest::FakeGL::install(KvtTest::fake_gl("2.1 Fake", ""));
      LayoutLoader loader(c.fmt, c.width, c.stride);
      Kvt::Graphics::Image image;
      image.load(loader);
      PixelStore s = PixelStore::from_image(image);
      return std::to_string(s.get_row_length()) + " " + std::to_string(s.get_image_height()) + " " +
             std::to_string(s.get_alignment());
    });
    EXPECT_EQ(out, std::to_string(c.row_length) + " 0 " + std::to_string(c.alignment))
        << c.fmt << " stride " << c.stride;
  }
  // The canvas size needs GL_EXT_unpack_subimage, which no GL 1.0 context has.
  std::string old = KvtTest::run_isolated([] {
    KvtTest::FakeGL::install(KvtTest::fake_gl("1.0 Fake", "GL_EXT_unpack_subimage"));
    LayoutLoader loader(Kvt::Graphics::RGB, 4, 12);
    Kvt::Graphics::Image image;
    image.load(loader);
    PixelStore::from_image(image);
    // from_image is expected to throw before this, so "no throw" in the result would show the
    // version check was passed over.
    return std::string("no throw");
  });
  EXPECT_EQ(old, "exception: GL_EXT_unpack_subimage");
}
