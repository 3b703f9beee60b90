// Texture units: the active-unit record, fixed-function enabling of targets,
// and the unit counts. The first test must see the process's first use of the
// units, so it stays first.

#include "texture_helpers.h"

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", "GL_ARB_direct_state_access"}}));

} // namespace

namespace texture_cases {

// The engine's record of the active unit starts at 0, which is also where GL starts, so reading
// current() and activating unit 0 before anything else must send no glActiveTexture. Because this
// only holds on the process's first use of the units, the test must run first.
TEST_F(Textures, FirstCurrentUnitMakesNoCall) {
  GLRecorder &rec = GLRecorder::get();
  {
    Recording recording;
    EXPECT_EQ(TexUnit::current().get_index(), 0u);
    TexUnit::get_unit(0).activate();
  }
  EXPECT_EQ(rec.count("glActiveTexture"), 0u) << rec.text();
  {
    Recording recording;
    TexUnit::get_unit(3).activate();
    TexUnit::get_unit(3).activate();
    TexUnit::get_unit(0).activate();
  }
  // The second activate of unit 3 is dropped because the record already names unit 3, so only the
  // switches to unit 3 and back to unit 0 reach GL.
  ASSERT_EQ(rec.names(), (std::vector<std::string>{"glActiveTexture", "glActiveTexture"})) << rec.text();
  EXPECT_EQ(rec.calls()[0].args[0].i, GL_TEXTURE3);
  EXPECT_EQ(rec.calls()[1].args[0].i, GL_TEXTURE0);
  EXPECT_EQ(&TexUnit::current(), &TexUnit::get_unit(0));
}

TEST_F(Textures, UnitCountsAndRecords) {
  GLint combined = 0, fixed = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &combined);
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &fixed);
  EXPECT_EQ(TexUnit::get_n_units(), unsigned(combined));
  EXPECT_EQ(TexUnit::get_n_legacy_units(), unsigned(fixed));
  // The later checks need at least one unit without a fixed-function stage, so there must be more
  // combined units than legacy ones; the unit at index get_n_legacy_units() is then the first
  // shader-only unit.
  ASSERT_GT(TexUnit::get_n_units(), TexUnit::get_n_legacy_units());
  expect_throw<std::out_of_range>([] { TexUnit::get_unit(TexUnit::get_n_units()); }, "TexUnit::get_unit",
                                  "past the units");
  // Units keep their addresses as the table grows.
  TexUnit *first = &TexUnit::get_unit(1);
  // Asking for the last unit makes the table reach its full size, and unit 1 must keep the address
  // taken before, so references that callers hold stay valid.
  TexUnit::get_unit(TexUnit::get_n_units() - 1);
  EXPECT_EQ(first, &TexUnit::get_unit(1));

  Texture2D tex;
  TexUnit &shader_only = TexUnit::get_unit(TexUnit::get_n_legacy_units());
  EXPECT_FALSE(shader_only.has_legacy_stage());
  // set_texture returns whether the unit's record changed. On a shader-only unit the legacy flag
  // is not kept, so passing false with the same texture is no change, while on unit 1 the flag
  // alone counts as a change.
  EXPECT_TRUE(shader_only.set_texture(&tex, true));
  EXPECT_FALSE(shader_only.is_legacy_bound());
  EXPECT_FALSE(shader_only.set_texture(&tex, true)) << "a repeat reported a change";
  EXPECT_FALSE(shader_only.set_texture(&tex, false));
  EXPECT_TRUE(shader_only.set_texture(nullptr, true));
  EXPECT_FALSE(shader_only.set_texture(nullptr, true));
  TexUnit &legacy = TexUnit::get_unit(1);
  EXPECT_TRUE(legacy.set_texture(&tex, true));
  EXPECT_TRUE(legacy.set_texture(&tex, false)) << "the enabled state changed";
  legacy.set_texture(nullptr, false);
  // Unit 1 was the last place tex was set, because the shader-only unit was emptied earlier, so
  // clearing it leaves tex on no unit.
  EXPECT_EQ(TexUnit::find_unit(&tex), nullptr);
}

TEST_F(Textures, LegacyBindsEnableTheirTarget) {
  GLRecorder &rec = GLRecorder::get();
  Texture2D flat;
  Texture1D line;
  // The lambda selects unit 0 first because glIsEnabled reads the state of the active unit only.
  auto enabled = [](GLenum target) {
    TexUnit::get_unit(0).activate();
    return glIsEnabled(target) == GL_TRUE;
  };
  flat.bind_to(0, true);
  EXPECT_TRUE(enabled(GL_TEXTURE_2D));
  {
    Recording recording;
    line.bind_to(0, true);
  }
  EXPECT_FALSE(enabled(GL_TEXTURE_2D));
  EXPECT_TRUE(enabled(GL_TEXTURE_1D));
  // Switching the legacy target on one unit turns the old target off before the new one goes on,
  // and both happen before the bind.
  ASSERT_EQ(rec.names(), (std::vector<std::string>{"glDisable", "glEnable", "glBindTexture"})) << rec.text();
  // Rebound without the flag: the target goes off.
  line.bind_to(0, false);
  EXPECT_FALSE(enabled(GL_TEXTURE_1D));
  line.bind_to(0, true);
  EXPECT_TRUE(enabled(GL_TEXTURE_1D));
  Texture::unbind_from(0);
  EXPECT_FALSE(enabled(GL_TEXTURE_1D));
  // A unit without a fixed-function stage never enables.
  unsigned last = TexUnit::get_n_units() - 1;
  {
    Recording recording;
    // This unit lies past the fixed-function units, so the legacy flag is ignored.
    flat.bind_to(last, true);
  }
  EXPECT_EQ(rec.count("glEnable"), 0u) << rec.text();
  Texture::unbind_from(last);

  // A texture without a name and without a manager empties the unit.
  FakeManager manager;
  Texture2D unloaded(&manager);
  flat.bind_to(2, false);
  unloaded.bind_to(2, false);
  EXPECT_EQ(Texture::get_bound(2), nullptr);
  // The unit ends empty instead of keeping flat, and the fake manager logs a single entry.
  EXPECT_EQ(manager.used.size(), 1u);
}

TEST_F(Textures, ScopeGuardsOnUnits) {
  Texture2D a, b;
  a.bind_to(0, false);
  {
    // The guard binds b to unit 0 and puts a back when the scope closes.
    BindRestore<Texture> guard(b);
    EXPECT_EQ(Texture::get_bound(0), &b);
  }
  EXPECT_EQ(Texture::get_bound(0), &a);
  try {
    // Leaving this scope by an exception still runs the guard, which empties unit 1 because
    // nothing was bound there before.
    ScopedBind<Texture> guard(b, 1);
    EXPECT_EQ(Texture::get_bound(1), &b);
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error &) {
  }
  EXPECT_EQ(Texture::get_bound(1), nullptr);
  {
    // A guard given no texture is unarmed, so the bind made inside its scope survives it.
    ScopedBind<Texture> guard(nullptr, 0);
    EXPECT_EQ(Texture::get_bound(0), nullptr);
    a.bind_to(0, false);
  }
  EXPECT_EQ(Texture::get_bound(0), &a) << "an unarmed guard unbound";
}

} // namespace texture_cases

namespace {

TEST(ResourcesDefaults, TextureFilterAndAnisotropy) {
  Kvt::GL::Resources res;
  // The default filter uses mipmaps only when textures can generate them.
  EXPECT_EQ(res.get_default_texture_filter(),
            Kvt::GL::Texture::can_generate_mipmap() ? Kvt::GL::LINEAR_MIPMAP_LINEAR : Kvt::GL::LINEAR);
  EXPECT_EQ(res.get_default_texture_anisotropy(), 1.0f);
  res.set_default_texture_filter(Kvt::GL::NEAREST);
  res.set_default_texture_anisotropy(8.0f);
  EXPECT_EQ(res.get_default_texture_filter(), Kvt::GL::NEAREST);
  EXPECT_EQ(res.get_default_texture_anisotropy(), 8.0f);
}

} // namespace
