// Materials without GL: the uniforms a material keeps for shaders, and the
// item loader with and without sRGB conversion.

#include "gl/render/material.h"

#include "datafile/except.h"

#include "render_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace Kvt::GL;
using KvtTest::float_of;
using KvtTest::vec4_of;
using V4 = std::array<float, 4>;

// A new material registers all six uniforms before any setter runs. The expected names are in
// alphabetical order, so the comparison also fixes the order that get_uniform_names returns.
TEST(Material, NewMaterialHoldsTheDefaultUniforms) {
  Material m;
  const ProgramData &d = m.get_shader_data();
  EXPECT_EQ(d.get_uniform_names(), (std::vector<std::string>{"material.ambient", "material.diffuse",
                                                              "material.emission", "material.shininess",
                                                              "material.specular", "reflectivity"}));
  // The defaults are a grey ambient of 0.2 and a grey diffuse of 0.8. Specular and emission are
  // black. Every colour has alpha 1, and both scalars start at 0.
  EXPECT_EQ(vec4_of(d, "material.ambient"), (V4{0.2f, 0.2f, 0.2f, 1.0f}));
  EXPECT_EQ(vec4_of(d, "material.diffuse"), (V4{0.8f, 0.8f, 0.8f, 1.0f}));
  EXPECT_EQ(vec4_of(d, "material.specular"), (V4{0.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(vec4_of(d, "material.emission"), (V4{0.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(float_of(d, "material.shininess"), 0.0f);
  EXPECT_EQ(float_of(d, "reflectivity"), 0.0f);
}

// Each setter must update both the stored value and its uniform. The last check reads the stored
// side back through a getter.
TEST(Material, SettersKeepTheUniformsInStep) {
  Material m;
  m.set_ambient(Color(0.1f, 0.2f, 0.3f, 0.4f));
  m.set_diffuse(Color(0.5f, 0.6f, 0.7f, 0.8f));
  m.set_specular(Color(0.9f, 1.0f, 0.0f, 0.5f));
  m.set_emission(Color(0.25f, 0.5f, 0.75f, 1.0f));
  m.set_shininess(32.0f);
  m.set_reflectivity(0.125f);
  const ProgramData &d = m.get_shader_data();
  EXPECT_EQ(vec4_of(d, "material.ambient"), (V4{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(vec4_of(d, "material.diffuse"), (V4{0.5f, 0.6f, 0.7f, 0.8f}));
  EXPECT_EQ(vec4_of(d, "material.specular"), (V4{0.9f, 1.0f, 0.0f, 0.5f}));
  EXPECT_EQ(vec4_of(d, "material.emission"), (V4{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(float_of(d, "material.shininess"), 32.0f);
  EXPECT_EQ(float_of(d, "reflectivity"), 0.125f);
  EXPECT_EQ(m.get_diffuse(), Color(0.5f, 0.6f, 0.7f, 0.8f));
}

// The sRGB curve computed independently in long double.
float srgb_reference(float c) {
  long double v = c;
  return static_cast<float>(v <= 0.04045L ? v / 12.92L : std::pow((v + 0.055L) / 1.055L, 2.4L));
}

TEST(Material, ItemsFromAResourceCollection) {
  // The same grey.mat is loaded once per mode. Each mode gets its own collection, set before the
  // first get, and its own loaded material.
  for (bool srgb : {false, true}) {
    SCOPED_TRACE(srgb ? "sRGB" : "linear");
    KvtTest::FixtureResources res;
    res.set_srgb_conversion(srgb);
    const Material &m = res.get<Material>("grey.mat");
    const ProgramData &d = m.get_shader_data();
    if (srgb) {
      EXPECT_NEAR(m.get_diffuse().r, 0.2140f, 5e-5f);
      EXPECT_EQ(vec4_of(d, "material.diffuse"), (V4{srgb_reference(0.5f), srgb_reference(0.5f), srgb_reference(0.5f), 0.5f}));
      // Ambient red is 0.04, under the 0.04045 break, so it is only divided by 12.92. Blue is 1.0,
      // which the curve maps to exactly 1.0.
      EXPECT_EQ(m.get_ambient().r, 0.04f / 12.92f) << "below the linear segment's end";
      EXPECT_EQ(m.get_ambient().b, 1.0f);
      EXPECT_EQ(m.get_emission(), Color(srgb_reference(0.25f), srgb_reference(0.25f), srgb_reference(0.25f), 0.75f))
          << "alpha stays as written";
    } else {
      EXPECT_EQ(vec4_of(d, "material.diffuse"), (V4{0.5f, 0.5f, 0.5f, 0.5f}));
      // Without conversion, every colour keeps the values written in grey.mat.
      EXPECT_EQ(m.get_ambient(), Color(0.04f, 0.5f, 1.0f, 1.0f));
    }
    // Shininess and reflectivity are not colours, so they keep the file's values in both modes.
    EXPECT_EQ(m.get_shininess(), 0.5f) << "never converted";
    EXPECT_EQ(m.get_reflectivity(), 0.25f) << "never converted";
  }
}

TEST(Material, LoaderWithoutCollectionNeverConverts) {
  Material m;
  // load_text gives the loader no resource collection. Colours stay as written, including 0.04,
  // which conversion would have changed.
  KvtTest::load_text<Material::Loader>(m, "diffuse 0.5 0.5 0.5 0.5; specular 0.04 1 0 1;");
  EXPECT_EQ(m.get_diffuse(), Color(0.5f, 0.5f, 0.5f, 0.5f));
  EXPECT_EQ(m.get_specular(), Color(0.04f, 1.0f, 0.0f, 1.0f));
}

TEST(Material, LoaderOfAPlainCollectionNeverConverts) {
  Kvt::DataFile::Collection plain;
  Material m;
  // Given a plain DataFile::Collection, make_color returns its four inputs unchanged.
  Material::Loader loader(m, plain);
  EXPECT_EQ(loader.make_color(0.5f, 0.5f, 0.5f, 0.5f), Color(0.5f, 0.5f, 0.5f, 0.5f));
}

TEST(Material, BadStatementsNameFileAndLine) {
  KvtTest::FixtureResources res;
  try {
    // bad.mat has to fail on its second line. The error must carry the file's name in its source
    // and 2 as its line.
    res.get<Material>("bad.mat");
    ADD_FAILURE() << "loaded";
  } catch (const Kvt::DataFile::data_error &e) {
    EXPECT_NE(e.get_source().find("bad.mat"), std::string::npos) << e.what();
    EXPECT_EQ(e.get_line(), 2u) << e.what();
  }
  Material m;
  // An unknown keyword in text loaded without a source also throws data_error.
  EXPECT_THROW(KvtTest::load_text<Material::Loader>(m, "glow 1;"), Kvt::DataFile::data_error);
}

} // namespace
