// Real textures through the resource manager and its loading thread: PNG
// files made at test time load in the background and read back equal to the
// same files loaded directly; a corrupt file is named in its error while the
// rest load; textures leave the manager while the thread works on them;
// unloading by age deletes the GL name and the next use loads again.

#include "datafile/directorysource.h"
#include "gl/objects/texture2d.h"
#include "gl/resources/resourcemanager.h"
#include "gl/resources/resources.h"
#include "graphics/image.h"
#include "tests/gl/common/glenvironment.h"
#include "tests/graphics/imagefixtures.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Kvt::GL::ResourceManager;
using Kvt::GL::Texture2D;
typedef ResourceManager::ManagedResource Record;

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

// Pictures of many sizes, odd widths among them, with and without alpha.
struct Picture {
  std::string name;
  unsigned width, height, channels;
  ImageFixtures::Bytes pixels;
};

class PngDirectory {
public:
  explicit PngDirectory(unsigned n) : dir("kvt-resmgr") {
    for (unsigned i = 0; i < n; ++i) {
      Picture p;
      p.name = "tex" + std::to_string(i) + ".png";
      p.width = 5 + (i * 7) % 60;
      p.height = 3 + (i * 13) % 45;
      p.channels = i % 2 ? 4 : 3;
      p.pixels = ImageFixtures::pattern(p.width, p.height, p.channels, i);
      ImageFixtures::PngSpec spec;
      spec.width = p.width;
      spec.height = p.height;
      spec.color_type = p.channels == 4 ? 6 : 2;
      spec.pixels = p.pixels;
      KvtTest::write_file(dir.file(p.name), ImageFixtures::png_file(spec));
      pictures.push_back(p);
    }
    source.add_directory(Kvt::FS::Path(dir.path));
    collection.add_source(source);
  }

  // A file that starts like a PNG and breaks in its pixel data.
  void add_corrupt(const std::string &name) {
    ImageFixtures::PngSpec spec;
    spec.width = 16;
    spec.height = 16;
    spec.pixels = ImageFixtures::pattern(16, 16, 3);
    std::string bytes = ImageFixtures::png_file(spec);
    for (std::size_t i = 60; i < bytes.size() - 12; ++i)
      bytes[i] = char(bytes[i] ^ 0x5A);
    KvtTest::write_file(dir.file(name), bytes);
    source.add_directory(Kvt::FS::Path(dir.path));
  }

  std::string path(const Picture &p) const { return dir.file(p.name); }

  KvtTest::TempDir dir;
  Kvt::DataFile::DirectorySource source;
  Kvt::GL::Resources collection;
  std::vector<Picture> pictures;
};

// Level 0 as RGBA rows, the first row first.
ImageFixtures::Bytes read_back(const Texture2D &t) {
  t.bind_to(0);
  ImageFixtures::Bytes out(std::size_t(t.get_width()) * t.get_height() * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  Texture2D::unbind_from(0);
  return out;
}

// The picture as RGBA, in file order or upside down.
ImageFixtures::Bytes expected_rgba(const Picture &p, bool flipped) {
  ImageFixtures::Bytes out;
  for (unsigned row = 0; row < p.height; ++row) {
    unsigned y = flipped ? p.height - 1 - row : row;
    for (unsigned x = 0; x < p.width; ++x) {
      std::size_t at = (std::size_t(y) * p.width + x) * p.channels;
      for (unsigned c = 0; c < 4; ++c)
        out.push_back(c < p.channels ? p.pixels[at + c] : 255);
    }
  }
  return out;
}

std::unique_ptr<Texture2D> direct_load(const PngDirectory &d, const Picture &p) {
  std::unique_ptr<Texture2D> t(new Texture2D);
  t->set_min_filter(Kvt::GL::LINEAR);
  t->load_image(d.path(p), false);
  return t;
}

// Ticks, as frames would, until done() holds, using every texture not yet
// loaded (as drawing would) and letting the thread finish its part first.
// Errors thrown by tick go to errors.
bool run_frames(ResourceManager &m, const std::vector<Texture2D *> &textures, const std::function<bool()> &done,
                std::vector<std::string> *errors = nullptr) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    for (Texture2D *t : textures)
      if (t->get_manager() && !t->is_loaded())
        m.resource_used(*t);
    if (!m.wait_for_loading_thread(Kvt::Time::msec * 30000))
      return false;
    try {
      m.tick();
    } catch (const Kvt::GL::resource_load_error &e) {
      if (!errors)
        throw;
      errors->push_back(e.what());
    }
  }
  return true;
}

} // namespace

TEST(ResourceManagerTextures, FiftyPngsLoadThroughTheThreadAndMatchDirectLoads) {
  PngDirectory d(50);
  ResourceManager m;
  std::vector<std::unique_ptr<Texture2D>> owned;
  std::vector<Texture2D *> textures;
  for (const Picture &p : d.pictures) {
    owned.emplace_back(new Texture2D(&m));
    owned.back()->set_min_filter(Kvt::GL::LINEAR);
    m.set_resource_location(*owned.back(), d.collection, p.name);
    textures.push_back(owned.back().get());
  }
  for (Texture2D *t : textures)
    EXPECT_EQ(t->get_id(), 0u);

  ASSERT_TRUE(run_frames(m, textures, [&] {
    for (Texture2D *t : textures)
      if (!t->is_loaded())
        return false;
    return true;
  }));

  std::uint64_t total = 0;
  for (std::size_t i = 0; i < textures.size(); ++i) {
    SCOPED_TRACE(d.pictures[i].name);
    const Picture &p = d.pictures[i];
    Texture2D &t = *textures[i];
    ASSERT_NE(t.get_id(), 0u);
    ASSERT_EQ(t.get_width(), p.width);
    ASSERT_EQ(t.get_height(), p.height);
    ImageFixtures::Bytes loaded = read_back(t);
    std::unique_ptr<Texture2D> direct = direct_load(d, p);
    EXPECT_EQ(loaded, read_back(*direct));
    EXPECT_TRUE(loaded == expected_rgba(p, false) || loaded == expected_rgba(p, true));
    total += t.get_data_size();
  }
  EXPECT_EQ(m.get_total_data_size(), total);
}

TEST(ResourceManagerTextures, ACorruptPngIsNamedWhileTheRestLoad) {
  PngDirectory d(12);
  d.add_corrupt("broken.png");
  ResourceManager m;
  std::vector<std::unique_ptr<Texture2D>> owned;
  std::vector<Texture2D *> good;
  for (const Picture &p : d.pictures) {
    owned.emplace_back(new Texture2D(&m));
    m.set_resource_location(*owned.back(), d.collection, p.name);
    good.push_back(owned.back().get());
  }
  Texture2D broken(&m);
  m.set_resource_location(broken, d.collection, "broken.png");
  m.resource_used(broken);

  std::vector<std::string> errors;
  ASSERT_TRUE(run_frames(
      m, good,
      [&] {
        for (Texture2D *t : good)
          if (!t->is_loaded())
            return false;
        return !errors.empty();
      },
      &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("broken.png: Kvt::Graphics::", 0), 0u) << errors[0];
  m.tick();
  EXPECT_EQ(m.get_managed_resource(broken)->state, Record::NOT_LOADED);
  EXPECT_EQ(broken.get_id(), 0u);
  for (std::size_t i = 0; i < good.size(); ++i) {
    SCOPED_TRACE(d.pictures[i].name);
    EXPECT_EQ(read_back(*good[i]), read_back(*direct_load(d, d.pictures[i])));
  }
}

TEST(ResourceManagerTextures, TexturesLeaveWhileTheThreadWorksOnThem) {
  // Every other texture is destroyed after a few frames: some wait in the
  // queue, some are decoding on the thread (their removal waits for it),
  // some wait for their upload.
  for (unsigned frames = 1; frames <= 4; ++frames) {
    SCOPED_TRACE(frames);
    PngDirectory d(24);
    ResourceManager m;
    std::vector<std::unique_ptr<Texture2D>> owned;
    for (const Picture &p : d.pictures) {
      owned.emplace_back(new Texture2D(&m));
      m.set_resource_location(*owned.back(), d.collection, p.name);
      m.resource_used(*owned.back());
    }
    for (unsigned f = 0; f < frames; ++f)
      m.tick();
    std::vector<Texture2D *> kept;
    std::vector<const Picture *> kept_pictures;
    for (std::size_t i = 0; i < owned.size(); ++i) {
      if (i % 2)
        owned[i].reset();
      else {
        kept.push_back(owned[i].get());
        kept_pictures.push_back(&d.pictures[i]);
      }
    }
    ASSERT_TRUE(run_frames(m, kept, [&] {
      for (Texture2D *t : kept)
        if (!t->is_loaded())
          return false;
      return true;
    }));
    for (std::size_t i = 0; i < kept.size(); ++i)
      EXPECT_EQ(read_back(*kept[i]), read_back(*direct_load(d, *kept_pictures[i])));
    EXPECT_EQ(m.get_loading_thread().get_count(), 0u);
  }
}

TEST(ResourceManagerTextures, UnloadedByAgeAndLoadedAgainOnUse) {
  PngDirectory d(2);
  ResourceManager m;
  m.set_max_retain_frames(3);
  Texture2D t(&m);
  m.set_resource_location(t, d.collection, d.pictures[1].name);
  std::vector<Texture2D *> one{&t};
  ASSERT_TRUE(run_frames(m, one, [&] { return t.is_loaded(); }));
  ImageFixtures::Bytes first = read_back(t);
  std::uint64_t size = t.get_data_size();
  EXPECT_EQ(size, std::uint64_t(d.pictures[1].width) * d.pictures[1].height * 4);

  // Unused for more than three frames: the GL name goes.
  for (int i = 0; i < 6 && t.is_loaded(); ++i)
    m.tick();
  EXPECT_FALSE(t.is_loaded());
  EXPECT_EQ(t.get_id(), 0u);
  EXPECT_EQ(m.get_total_data_size(), 0u);

  // Binding it is a use: it comes back with the same pixels.
  t.bind_to(0);
  Texture2D::unbind_from(0);
  ASSERT_TRUE(run_frames(m, one, [&] { return t.is_loaded(); }));
  EXPECT_EQ(read_back(t), first);
  EXPECT_EQ(m.get_total_data_size(), size);
}

TEST(ResourceManagerTextures, DestroyingTheManagerWithTexturesInFlight) {
  PngDirectory d(16);
  std::vector<std::unique_ptr<Texture2D>> owned;
  {
    ResourceManager m;
    for (const Picture &p : d.pictures) {
      owned.emplace_back(new Texture2D(&m));
      m.set_resource_location(*owned.back(), d.collection, p.name);
      m.resource_used(*owned.back());
    }
    m.tick();
    m.tick();
  }
  for (auto &t : owned)
    EXPECT_EQ(t->get_manager(), nullptr);
}
