/*
 * Checks 3D, 2D-array and cube textures from storage and level sizes through refused calls,
 * uploads of raw bytes, images and BMP files, to loading from resource files. VolumeTextures
 * builds on the Textures fixture and hooks the volume entry points once per suite, so a Recording
 * scope can count upload and mipmap calls. VolumeSampler reads a texel back through GL, and near
 * compares it with an expected Rgba. Test images come from make_image and bmp24 with a colour
 * function per pixel, chosen so that a sampled colour tells which source texel it came from.
 */
#ifndef KVT_TESTS_GL_OBJECTS_VOLUME_CASES_H
#define KVT_TESTS_GL_OBJECTS_VOLUME_CASES_H
// Tests of volume, array and cube textures, run by programs whose contexts
// take different roads (direct state access, binds on unit 0, level-by-level
// allocation without texture storage). Results are read back by sampling in a
// small shader; cube directions are checked against GL's own face selection.

#include "volume_helpers.h"

namespace volume_cases {

// Fill function for make_image: opaque red for every pixel, both coordinates unused.
const auto red = [](unsigned, unsigned) { return std::vector<unsigned char>{255, 0, 0, 255}; };

struct VolumeTextures : Textures {
  // Runs once before the suite's tests, so the hooks are in place for every Recording below.
  static void SetUpTestSuite() { hook_volume_entry_points(); }
};

// The colour of layer z, row y within it, of the layered test images.
inline Rgba layer_colour(unsigned z, unsigned y) { return {int(20 + 14 * z), int(5 + 3 * y), 90, 255}; }

// A full chain halves the largest side down to 1, so 16 deep gives 1 + 4 = 5 levels and 64 x 16 x
// 64 gives 7. Array layers don't halve, so a 4 x 4 x 16 array has 1 + 2 = 3 levels, and one of 300
// layers of 1 x 1 has just 1.
TEST_F(VolumeTextures, LevelsAndLevelSizes) {
  struct Case {
    bool array;
    unsigned w, h, d, want;
  } cases[] = {{false, 4, 4, 16, 5}, {true, 4, 4, 16, 3}, {false, 64, 16, 64, 7}, {false, 1, 1, 1, 1},
               {true, 1, 1, 300, 1}};
  for (const Case &c : cases) {
    std::unique_ptr<Texture3D> tex(c.array ? new Texture2DArray : new Texture3D);
    tex->storage(RGBA, c.w, c.h, c.d);
    EXPECT_EQ(tex->get_levels(), c.want) << c.w << "x" << c.h << "x" << c.d << (c.array ? " array" : "");
  }
  Texture3D volume;
  // The fourth argument limits the chain to three levels.
  volume.storage(RGBA, 16, 4, 2, 3);
  EXPECT_EQ(volume.get_levels(), 3u);
  unsigned w, h, d;
  // Level sizes come from the base by halving with a floor of 1, even past the stored levels, so
  // level 3 of 16 x 4 x 2 is 2 x 1 x 1. At level 5 even 16 halves to 0, and all three sides read
  // 0.
  volume.get_level_size(3, w, h, d);
  EXPECT_EQ(std::vector<unsigned>({w, h, d}), std::vector<unsigned>({2, 1, 1}));
  volume.get_level_size(1, w, h, d);
  EXPECT_EQ(std::vector<unsigned>({w, h, d}), std::vector<unsigned>({8, 2, 1}));
  volume.get_level_size(5, w, h, d);
  EXPECT_EQ(std::vector<unsigned>({w, h, d}), std::vector<unsigned>({0, 0, 0}));
  Texture2DArray array;
  array.storage(RGBA, 16, 4, 2);
  // The array's layer count stays 2 at every level.
  array.get_level_size(3, w, h, d);
  EXPECT_EQ(std::vector<unsigned>({w, h, d}), std::vector<unsigned>({2, 1, 2}));
  EXPECT_EQ(array.get_target(), unsigned(GL_TEXTURE_2D_ARRAY));
  EXPECT_EQ(volume.get_target(), unsigned(GL_TEXTURE_3D));

  TextureCube cube;
  cube.storage(RGBA, 128);
  EXPECT_EQ(cube.get_levels(), 8u);
  EXPECT_EQ(cube.get_level_size(7), 1u);
  EXPECT_EQ(cube.get_level_size(8), 0u);
  // Data size counts the base level at four bytes per RGBA texel: six 128 x 128 faces, or 16 x 4 x
  // 2 = 128 texels, which is 512 bytes.
  EXPECT_EQ(cube.get_data_size(), 128u * 128 * 6 * 4);
  EXPECT_EQ(volume.get_data_size(), 16u * 4 * 2 * 4);
  EXPECT_EQ(cube.get_target(), unsigned(GL_TEXTURE_CUBE_MAP));
  // Loading from an empty memory stream gives back a null pointer.
  Kvt::IO::Memory nothing("", 0u);
  EXPECT_EQ(volume.load(nothing, nullptr), nullptr);
}

TEST_F(VolumeTextures, StorageAndUploadErrors) {
  // Each call that needs storage is refused before storage exists. Storage itself is refused when
  // a size is zero or when it is given twice.
  Texture3D volume;
  expect_throw<std::invalid_argument>([&] { volume.storage(RGBA, 4, 4, 0); }, "Texture3D::storage", "zero depth");
  expect_throw<invalid_operation>([&] { volume.allocate(0); }, "Texture3D::allocate", "no storage");
  expect_throw<invalid_operation>([&] { volume.image(0, RGBA, UNSIGNED_BYTE, nullptr); }, "Texture3D::image",
                                  "no storage");
  expect_throw<invalid_operation>([&] { volume.sub_image(0, 0, 0, 0, 1, 1, 1, RGBA, UNSIGNED_BYTE, "abcd"); },
                                  "Texture3D::image", "region without storage");
  expect_throw<invalid_operation>([&] { volume.raw_data("abcd"); }, "Texture3D::image", "raw data");
  volume.storage(RGBA, 4, 4, 4);
  expect_throw<invalid_operation>([&] { volume.storage(RGBA, 4, 4, 4); }, "Texture3D::storage", "twice");
  // A 4 x 4 x 4 volume and a cube of size 4 have levels 0 to 2, so level 3 is past the chain for
  // both.
  expect_throw<std::invalid_argument>([&] { volume.allocate(3); }, "Texture3D::allocate", "past the levels");

  Texture2DArray array;
  Kvt::Graphics::Image img = make_image(Kvt::Graphics::RGBA, 4, 4, 16, red);
  expect_throw<invalid_operation>([&] { array.layer_image(0, 0, img); }, "Texture2DArray::layer_image",
                                  "no storage");
  array.storage(RGBA, 4, 2, 3);
  expect_throw<incompatible_data>([&] { array.layer_image(0, 0, img); }, "Texture2DArray::layer_image",
                                  "another size");

  TextureCube cube;
  expect_throw<std::invalid_argument>([&] { cube.storage(RGBA, 0); }, "TextureCube::storage", "size 0");
  expect_throw<invalid_operation>([&] { cube.allocate(0); }, "TextureCube::allocate", "no storage");
  expect_throw<invalid_operation>([&] { cube.image(POSITIVE_X, 0, RGBA, UNSIGNED_BYTE, nullptr); },
                                  "TextureCube::image", "no storage");
  expect_throw<invalid_operation>([&] { cube.sub_image(POSITIVE_X, 0, 0, 0, 1, 1, RGBA, UNSIGNED_BYTE, "abcd"); },
                                  "TextureCube::sub_image", "no storage");
  expect_throw<invalid_operation>([&] { cube.raw_data(POSITIVE_Y, "abcd"); }, "TextureCube::image", "raw data");
  cube.storage(RGBA, 4);
  expect_throw<invalid_operation>([&] { cube.storage(RGBA, 4); }, "TextureCube::storage", "twice");
  expect_throw<std::invalid_argument>([&] { cube.allocate(3); }, "TextureCube::allocate", "past the levels");
  expect_throw<std::out_of_range>([&] { cube.image(POSITIVE_X, 3, RGBA, UNSIGNED_BYTE, nullptr); },
                                  "TextureCube::image", "past the chain");
  // A value that is none of the six faces is refused by the face lookup.
  expect_throw<std::invalid_argument>([&] { cube.image(TextureCubeFace(GL_TEXTURE_2D), 0, RGBA, UNSIGNED_BYTE, nullptr); },
                                      "TextureCube::get_face_index", "no face");

  // Raw data must cover the level: a short string uploads nothing.
  Recording recording;
  // One byte short of a 4 x 4 x 4 RGBA level (256 bytes) and of a 4 x 4 face (64 bytes).
  expect_throw<incompatible_data>([&] { volume.raw_data(std::string(4 * 4 * 4 * 4 - 1, 'x')); },
                                  "Texture3D::image", "short volume data");
  expect_throw<incompatible_data>([&] { cube.raw_data(NEGATIVE_Z, std::string(4 * 4 * 4 - 1, 'x')); },
                                  "TextureCube::image", "short face data");
  EXPECT_EQ(volume_upload_calls(), 0u) << GLRecorder::get().text();
}

TEST_F(VolumeTextures, VolumeUploadsSampleBack) {
  VolumeSampler sampler;
  Texture3D volume;
  volume.set_filter(NEAREST);
  // A 2 x 2 x 4 volume with one level. The bytes run x, then y, then z, and each texel's red,
  // green and blue carry its z, y and x, so a sample at a texel centre shows which texel it hit.
  volume.storage(RGBA, 2, 2, 4, 1);
  std::string bytes;
  for (unsigned z = 0; z < 4; ++z)
    for (unsigned y = 0; y < 2; ++y)
      for (unsigned x = 0; x < 2; ++x)
        bytes += std::string{char(40 * z + 10), char(100 * y + 20), char(100 * x + 30), char(255)};
  {
    Recording recording;
    volume.raw_data(bytes);
    // One allocation of every level and one upload, or one upload that
    // allocates.
    EXPECT_EQ(volume_upload_calls(), ARB_texture_storage ? 2u : 1u) << GLRecorder::get().text();
  }
  for (unsigned z = 0; z < 4; ++z)
    for (unsigned y = 0; y < 2; ++y)
      for (unsigned x = 0; x < 2; ++x)
        EXPECT_TRUE(near(sampler.volume(volume, (x + 0.5f) / 2, (y + 0.5f) / 2, (z + 0.5f) / 4),
                         {int(40 * z + 10), int(100 * y + 20), int(100 * x + 30), 255}))
            << x << "," << y << "," << z;
  const unsigned char white[4] = {255, 255, 255, 255};
  // Writes one white texel at x 1, y 0, z 2. Sampling at 0.625 lands in layer 2, since 0.625 * 4 =
  // 2.5. Its neighbour at x 0 keeps 40 * 2 + 10 = 90, 20, 30.
  volume.sub_image(0, 1, 0, 2, 1, 1, 1, RGBA, UNSIGNED_BYTE, white);
  EXPECT_TRUE(near(sampler.volume(volume, 0.75f, 0.25f, 0.625f), {255, 255, 255, 255}));
  EXPECT_TRUE(near(sampler.volume(volume, 0.25f, 0.25f, 0.625f), {90, 20, 30, 255}));

  // Levels of a volume halve in depth too; each samples its own colour.
  Texture3D mipped;
  // A 4 x 4 x 4 volume has levels of side 4, 2 and 1, filled with 50, 130 and 210. The sampler's
  // last argument picks the level, and nearest filtering keeps each value unblended.
  mipped.storage(RGBA, 4, 4, 4);
  mipped.set_filter(NEAREST_MIPMAP_NEAREST);
  for (unsigned level = 0; level < 3; ++level) {
    unsigned w, h, d;
    mipped.get_level_size(level, w, h, d);
    std::vector<unsigned char> pixels(w * h * d * 4, static_cast<unsigned char>(50 + 80 * level));
    mipped.image(level, RGBA, UNSIGNED_BYTE, pixels.data());
  }
  for (unsigned level = 0; level < 3; ++level) {
    int v = int(50 + 80 * level);
    EXPECT_TRUE(near(sampler.volume(mipped, 0.5f, 0.5f, 0.5f, float(level)), {v, v, v, v})) << "level " << level;
  }
}

// The cases show what dz means. -1 cuts layers as tall as the image is wide, so 32 x 256 gives 8
// layers of 32. -2 makes the layer height equal the layer count, so 256 rows become 16 layers of
// 16. A positive dz is the number of layers, so 4 gives 4 layers of 64. Sampling the first and
// last row of every layer checks that rows keep their order within and across layers.
TEST_F(VolumeTextures, LoadImageCutsLayers) {
  VolumeSampler sampler;
  KvtTest::TempDir dir;
  // Rows of the decoded image in order; the layers' colours tell which rows
  // reached which layer.
  auto write = [&](const std::string &name, unsigned w, unsigned h, unsigned layer_height) {
    KvtTest::write_file(dir.file(name), bmp24(w, h, [&](unsigned, unsigned y) {
                          return layer_colour(y / layer_height, y % layer_height);
                        }));
  };
  write("tall.bmp", 32, 256, 32);
  write("square.bmp", 64, 256, 16);
  write("odd.bmp", 64, 200, 8);
  write("four.bmp", 32, 256, 64);

  struct Case {
    const char *file;
    int dz;
    unsigned w, h, d;
  } cases[] = {{"tall.bmp", -1, 32, 32, 8}, {"square.bmp", -2, 64, 16, 16}, {"four.bmp", 4, 32, 64, 4}};
  for (const Case &c : cases) {
    Texture3D volume;
    volume.set_filter(NEAREST);
    volume.load_image(dir.file(c.file), c.dz);
    std::string context = std::string(c.file) + " dz " + std::to_string(c.dz);
    EXPECT_EQ(std::vector<unsigned>({volume.get_width(), volume.get_height(), volume.get_depth()}),
              std::vector<unsigned>({c.w, c.h, c.d}))
        << context;
    // A full chain on the largest side: 32, for instance, gives 1 + 5 = 6 levels.
    EXPECT_EQ(volume.get_levels(), 1 + unsigned(std::log2(std::max({c.w, c.h, c.d})))) << context;
    for (unsigned z = 0; z < c.d; ++z)
      for (unsigned y : {0u, c.h - 1}) {
        EXPECT_TRUE(near(sampler.volume(volume, 0.5f, (y + 0.5f) / c.h, (z + 0.5f) / c.d), layer_colour(z, y)))
            << context << " layer " << z << " row " << y;
      }
  }
  Texture3D volume;
  // odd.bmp is 64 wide with 200 rows, and 200 is not a square, not a multiple of 64 and not
  // divisible by 3, so each cut fails.
  expect_throw<incompatible_data>([&] { volume.load_image(dir.file("odd.bmp"), -2); }, "Texture3D::load_image",
                                  "200 rows are no square");
  expect_throw<incompatible_data>([&] { volume.load_image(dir.file("odd.bmp"), -1); }, "Texture3D::load_image",
                                  "200 rows in layers of 64");
  expect_throw<incompatible_data>([&] { volume.load_image(dir.file("odd.bmp"), 3); }, "Texture3D::load_image",
                                  "200 rows in 3 layers");
  for (int dz : {0, -3})
    expect_throw<std::invalid_argument>([&] { volume.load_image(dir.file("tall.bmp"), dz); },
                                        "Texture3D::load_image", "dz " + std::to_string(dz));
  EXPECT_EQ(volume.get_width(), 0u) << "a refused image defined storage";
  // With storage, the cut must match it.
  volume.storage(RGB, 32, 32, 8);
  volume.set_filter(NEAREST);
  // four.bmp cut into 4 layers would be 32 x 64 x 4 against storage of 32 x 32 x 8; tall.bmp cut
  // into 8 layers matches.
  expect_throw<incompatible_data>([&] { volume.load_image(dir.file("four.bmp"), 4); }, "Texture3D::load_image",
                                  "other sizes than the storage");
  volume.load_image(dir.file("tall.bmp"), 8);
  EXPECT_TRUE(near(sampler.volume(volume, 0.5f, 0.5f / 32, 7.5f / 8), layer_colour(7, 0)));
}

TEST_F(VolumeTextures, ImageCutsByStorageDepth) {
  VolumeSampler sampler;
  // Bands of 8 rows, band k coloured as layer k. The third size is the row length in bytes, 16 * 3
  // = 48.
  Kvt::Graphics::Image img = make_image(Kvt::Graphics::RGB, 16, 64, 48, [](unsigned, unsigned y) {
    Rgba c = layer_colour(y / 8, 0);
    return std::vector<unsigned char>{(unsigned char)c[0], (unsigned char)c[1], (unsigned char)c[2]};
  });
  // Without storage the layers are square.
  Texture3D square;
  square.set_filter(NEAREST);
  // With no storage, 16-row layers give depth 4, and v 0.1 (row 1 of 16) falls in band 2z.
  square.image(img, false);
  EXPECT_EQ(std::vector<unsigned>({square.get_width(), square.get_height(), square.get_depth()}),
            std::vector<unsigned>({16, 16, 4}));
  EXPECT_EQ(square.get_levels(), 1u);
  for (unsigned z = 0; z < 4; ++z)
    EXPECT_TRUE(near(sampler.volume(square, 0.5f, 0.1f, (z + 0.5f) / 4), layer_colour(2 * z, 0))) << z;
  // With storage, as deep as the storage.
  Texture3D deep;
  deep.set_filter(NEAREST);
  // Storage 16 x 8 x 8 cuts the 64 rows into 8 layers of 8, one band each.
  deep.storage(RGB, 16, 8, 8);
  deep.image(img, false);
  for (unsigned z = 0; z < 8; ++z)
    EXPECT_TRUE(near(sampler.volume(deep, 0.5f, 0.5f, (z + 0.5f) / 8), layer_colour(z, 0))) << z;
  Texture3D other;
  // Depth 4 would need layers of 16 rows, but the storage's layer height is 8.
  other.storage(RGB, 16, 8, 4);
  expect_throw<incompatible_data>([&] { other.image(img, false); }, "Texture3D::load_image", "layer height");
  Texture3D wrong_height;
  // 40 rows are no multiple of the 16-row square layers.
  Kvt::Graphics::Image oblong = make_image(Kvt::Graphics::RGB, 16, 40, 48, red);
  expect_throw<incompatible_data>([&] { wrong_height.image(oblong, false); }, "Texture3D::load_image",
                                  "40 rows in square layers");

  // An array texture takes the same image as layers, sampled by layer number.
  Texture2DArray array;
  array.set_filter(NEAREST);
  array.image(img, false);
  ASSERT_EQ(array.get_depth(), 4u);
  // The array is sampled with the layer number itself as third coordinate, not a fraction of the
  // depth.
  for (unsigned z = 0; z < 4; ++z)
    EXPECT_TRUE(near(sampler.volume(array, 0.5f, 0.1f, float(z)), layer_colour(2 * z, 0))) << z;
  // A layer of its own, from an image or raw bytes.
  Kvt::Graphics::Image layer = make_image(Kvt::Graphics::RGB, 16, 16, 48, [](unsigned, unsigned) {
    return std::vector<unsigned char>{7, 77, 177};
  });
  // Only layer 2 is replaced; layer 3 still shows band 6.
  array.layer_image(0, 2, layer);
  EXPECT_TRUE(near(sampler.volume(array, 0.5f, 0.5f, 2.0f), {7, 77, 177, 255}));
  EXPECT_TRUE(near(sampler.volume(array, 0.5f, 0.1f, 3.0f), layer_colour(6, 0)));
  // A 16 x 16 RGB layer in raw bytes with only every third byte, the blue one, set to 255.
  std::vector<unsigned char> blue(16 * 16 * 3, 0);
  for (unsigned i = 2; i < blue.size(); i += 3)
    blue[i] = 255;
  array.layer_image(0, 1, RGB, UNSIGNED_BYTE, blue.data());
  EXPECT_TRUE(near(sampler.volume(array, 0.5f, 0.5f, 1.0f), {0, 0, 255, 255}));
}

// Six faces of distinct colours; on the faces of the 2 x 2 cube, texel
// (u, v) of face i is (i * 40 + 20, u * 100 + 50, v * 100 + 50).
inline Rgba face_colour(unsigned face, unsigned u = 0, unsigned v = 0) {
  return {int(face * 40 + 20), int(u * 100 + 50), int(v * 100 + 50), 255};
}

TEST_F(VolumeTextures, CubeStripFacesAndDirections) {
  VolumeSampler sampler;
  // The 128 x 768 strip stacks six 128-row faces, face i coloured face_colour(i), so sampling each
  // face's direction checks that the strip is cut in enumerate_faces order.
  Kvt::Graphics::Image strip = make_image(Kvt::Graphics::RGBA, 128, 768, 512, [](unsigned, unsigned y) {
    Rgba c = face_colour(y / 128);
    return std::vector<unsigned char>{(unsigned char)c[0], (unsigned char)c[1], (unsigned char)c[2], 255};
  });
  TextureCube cube;
  cube.set_filter(NEAREST);
  cube.image(strip, false);
  EXPECT_EQ(cube.get_size(), 128u);
  for (unsigned i = 0; i < 6; ++i) {
    TextureCubeFace face = TextureCube::enumerate_faces(i);
    EXPECT_TRUE(near(sampler.cube(cube, TextureCube::get_face_direction(face)), face_colour(i))) << "face " << i;
  }
  TextureCube short_strip;
  Kvt::Graphics::Image five = make_image(Kvt::Graphics::RGBA, 128, 640, 512, red);
  // Five faces (640 rows) are refused, and so is an image of another size once storage is set.
  expect_throw<incompatible_data>([&] { short_strip.image(five, false); }, "TextureCube::image", "128x640");
  expect_throw<incompatible_data>([&] { cube.image(make_image(Kvt::Graphics::RGBA, 64, 384, 256, red), false); },
                                  "TextureCube::image", "another size than the storage");

  // Every texel direction samples its own texel: GL's face selection is the
  // oracle for the face tables.
  TextureCube small;
  small.set_filter(NEAREST);
  // Size 2 with one level: each face has four texels, uploaded with v as the outer loop, so each
  // row of two runs along u.
  small.storage(RGBA, 2, 1);
  for (unsigned i = 0; i < 6; ++i) {
    std::vector<unsigned char> pixels;
    for (unsigned v = 0; v < 2; ++v)
      for (unsigned u = 0; u < 2; ++u) {
        Rgba c = face_colour(i, u, v);
        pixels.insert(pixels.end(), {(unsigned char)c[0], (unsigned char)c[1], (unsigned char)c[2], 255});
      }
    small.image(TextureCube::enumerate_faces(i), 0, RGBA, UNSIGNED_BYTE, pixels.data());
  }
  for (unsigned i = 0; i < 6; ++i)
    for (unsigned v = 0; v < 2; ++v)
      for (unsigned u = 0; u < 2; ++u) {
        TextureCubeFace face = TextureCube::enumerate_faces(i);
        EXPECT_TRUE(near(sampler.cube(small, small.get_texel_direction(face, u, v)), face_colour(i, u, v)))
            << "face " << i << " texel " << u << "," << v;
      }
  // On a 2 x 2 face the texel centres lie half way to the edge, so texel 0, 0 of POSITIVE_Z points
  // at -0.5, 0.5, 1.
  TextureCube::Vector3 d = small.get_texel_direction(POSITIVE_Z, 0, 0);
  EXPECT_EQ(std::vector<float>({d.x, d.y, d.z}), std::vector<float>({-0.5f, 0.5f, 1.0f}));
  // The axes are unit vectors at right angles to the face direction.
  for (unsigned i = 0; i < 6; ++i) {
    TextureCubeFace face = TextureCube::enumerate_faces(i);
    const auto &n = TextureCube::get_face_direction(face);
    const auto &s = TextureCube::get_s_direction(face);
    const auto &t = TextureCube::get_t_direction(face);
    EXPECT_EQ(n.x * s.x + n.y * s.y + n.z * s.z, 0.0f) << i;
    EXPECT_EQ(n.x * t.x + n.y * t.y + n.z * t.z, 0.0f) << i;
    EXPECT_EQ(s.x * t.x + s.y * t.y + s.z * t.z, 0.0f) << i;
  }
}

TEST_F(VolumeTextures, CubeFaceEnumerationAndText) {
  // Faces count 0 to 5 from POSITIVE_X to NEGATIVE_Z, and get_face_index maps each back to its
  // number.
  EXPECT_EQ(TextureCube::enumerate_faces(0), POSITIVE_X);
  EXPECT_EQ(TextureCube::enumerate_faces(5), NEGATIVE_Z);
  expect_throw<std::out_of_range>([] { TextureCube::enumerate_faces(6); }, "TextureCube::enumerate_faces", "6");
  for (unsigned i = 0; i < 6; ++i)
    EXPECT_EQ(TextureCube::get_face_index(TextureCube::enumerate_faces(i)), i);
  // For each value that is not a face, all four lookups throw with get_face_index in the message.
  for (unsigned bad : {0x8514u, 0x851Bu, 0u})
    for (int which = 0; which < 4; ++which)
      expect_throw<std::invalid_argument>(
          [&] {
            TextureCubeFace face = TextureCubeFace(bad);
            if (which == 0)
              TextureCube::get_face_index(face);
            else if (which == 1)
              TextureCube::get_face_direction(face);
            else if (which == 2)
              TextureCube::get_s_direction(face);
            else
              TextureCube::get_t_direction(face);
          },
          "TextureCube::get_face_index", "value " + std::to_string(bad));
  // The names round-trip; lower case, a trailing space, other words and the empty string all fail.
  const char *names[] = {"POSITIVE_X", "NEGATIVE_X", "POSITIVE_Y", "NEGATIVE_Y", "POSITIVE_Z", "NEGATIVE_Z"};
  for (unsigned i = 0; i < 6; ++i) {
    EXPECT_EQ(Kvt::lexical_cast<std::string>(TextureCube::enumerate_faces(i)), names[i]);
    EXPECT_EQ(Kvt::lexical_cast<TextureCubeFace>(std::string(names[i])), TextureCube::enumerate_faces(i));
  }
  for (const char *bad : {"positive_x", "POSITIVE_X ", "TOP", ""})
    expect_throw<Kvt::lexical_error>([&] { Kvt::lexical_cast<TextureCubeFace>(std::string(bad)); },
                                     "conversion of '" + std::string(bad) + "' to TextureCubeFace", bad);
}

TEST_F(VolumeTextures, CubeFaceImagesAndMipmaps) {
  VolumeSampler sampler;
  // The first face image defines the storage, the full chain.
  TextureCube cube;
  cube.set_filter(NEAREST_MIPMAP_NEAREST);
  Kvt::Graphics::Image face = make_image(Kvt::Graphics::RGB, 8, 8, 24, [](unsigned, unsigned) {
    return std::vector<unsigned char>{200, 100, 0};
  });
  // The first face image sets the storage: 8 x 8 gives size 8 and 1 + 3 = 4 levels. A 4 x 4 face
  // then doesn't fit, and a 4 x 8 image can't start a cube.
  cube.image(NEGATIVE_Y, face, false);
  EXPECT_EQ(cube.get_size(), 8u);
  EXPECT_EQ(cube.get_levels(), 4u);
  expect_throw<incompatible_data>([&] { cube.image(POSITIVE_X, make_image(Kvt::Graphics::RGB, 4, 4, 12, red), false); },
                                  "TextureCube::image", "another size");
  TextureCube oblong;
  expect_throw<incompatible_data>([&] { oblong.image(POSITIVE_X, make_image(Kvt::Graphics::RGB, 4, 8, 12, red), false); },
                                  "TextureCube::image", "not square");

  // The mipmap part runs only where EXT_framebuffer_object is present.
  if (!EXT_framebuffer_object)
    return;
  // Mipmaps are generated once the six faces are there, not before.
  TextureCube mipped;
  mipped.set_generate_mipmap(true);
  mipped.set_filter(NEAREST_MIPMAP_NEAREST);
  mipped.storage(RGB, 8);
  // One recording spans all six uploads, so the count is cumulative: zero after faces 0 to 4, and
  // one after face 5.
  Recording recording;
  for (unsigned i = 0; i < 6; ++i) {
    std::vector<unsigned char> pixels(8 * 8 * 3, static_cast<unsigned char>(30 * i + 10));
    // Row alignment 1 is set for each upload and put back by BindRestore at the end of the
    // iteration.
    PixelStore packed;
    packed.set_alignment(1);
    BindRestore<PixelStore> guard(packed);
    mipped.image(TextureCube::enumerate_faces(i), 0, RGB, UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(GLRecorder::get().count("glGenerateMipmap") + GLRecorder::get().count("glGenerateTextureMipmap"),
              i == 5 ? 1u : 0u)
        << "after face " << i;
  }
  for (unsigned i = 0; i < 6; ++i) {
    int v = int(30 * i + 10);
    // Level 3 of a cube of size 8 is 1 x 1, so each face there shows its own generated value.
    EXPECT_TRUE(near(sampler.cube(mipped, TextureCube::get_face_direction(TextureCube::enumerate_faces(i)), 3.0f),
                     {v, v, v, 255}))
        << "level 3 of face " << i;
  }
}

// Resource collection that knows the three texture types by keyword and suffix and reads them from
// one directory. files is a member, so the source it adds lives as long as the collection.
class VolumeCollection : public Resources {
public:
  Kvt::DataFile::DirectorySource files;
  explicit VolumeCollection(const std::string &dir) {
    add_type<Texture3D>().keyword("texture3d").suffix(".tex3d");
    add_type<Texture2DArray>().keyword("texture2d_array").suffix(".tex2da");
    add_type<TextureCube>().keyword("texture_cube").suffix(".texcb");
    files.add_directory(dir);
    add_source(files);
  }
};

// Writes each byte as a four-character \xNN escape, zero bytes included; the eight-byte buffer
// holds those four and the terminator.
inline std::string escaped(const std::string &bytes) {
  std::string out;
  for (char c : bytes) {
    char buffer[8];
    std::snprintf(buffer, sizeof(buffer), "\\x%02x", static_cast<unsigned char>(c));
    out += buffer;
  }
  return out;
}

TEST_F(VolumeTextures, ItemsLoadInTextAndBinary) {
  VolumeSampler sampler;
  KvtTest::TempDir dir;
  // Every resource file is written twice, as text and converted by to_binary, and both forms must
  // sample alike.
  for (unsigned i = 0; i < 3; ++i)
    KvtTest::write_file(dir.file("layer" + std::to_string(i) + ".bmp"),
                        bmp24(2, 2, [&](unsigned, unsigned) { return layer_colour(i, 0); }));
  KvtTest::write_file(dir.file("face.bmp"), bmp24(2, 2, [](unsigned, unsigned) { return face_colour(3); }));
  std::string raw_volume;
  // Two layers of 2 x 2 RGBA, 16 bytes each, all 60 and then all 160, so alpha reads the same
  // value too.
  for (unsigned z = 0; z < 2; ++z)
    raw_volume += std::string(4 * 4, char(60 + 100 * z));
  const std::string tex3d = "storage RGBA 2 2 2;\nfilter NEAREST;\nraw_data \"" + escaped(raw_volume) + "\";\n";
  // Only layers 0 and 2 get images; layer 1 is left unset.
  const std::string tex2da = "storage RGB 2 2 3;\nfilter NEAREST;\n"
                             "external_image 0 \"layer0.bmp\";\nexternal_image 2 \"layer2.bmp\";\n";
  // Faces come from raw bytes, an embedded BMP, a BMP beside the file, and raw bytes again for the
  // last three.
  std::string texcb = "storage RGBA 2;\nfilter NEAREST;\n";
  texcb += "raw_data POSITIVE_X \"" + escaped(std::string(4 * 4, char(11))) + "\";\n";
  texcb += "image_data NEGATIVE_X \"" +
           escaped(bmp24(2, 2, [](unsigned, unsigned) { return face_colour(1); })) + "\";\n";
  texcb += "external_image NEGATIVE_Y \"face.bmp\";\n";
  // Without texture storage a cube samples only once all six faces exist.
  for (const char *face : {"POSITIVE_Y", "POSITIVE_Z", "NEGATIVE_Z"})
    texcb += "raw_data " + std::string(face) + " \"" + escaped(std::string(4 * 4, char(99))) + "\";\n";
  KvtTest::write_file(dir.file("text.tex3d"), tex3d);
  KvtTest::write_file(dir.file("binary.tex3d"), to_binary(tex3d));
  KvtTest::write_file(dir.file("text.tex2da"), tex2da);
  KvtTest::write_file(dir.file("binary.tex2da"), to_binary(tex2da));
  KvtTest::write_file(dir.file("text.texcb"), texcb);
  KvtTest::write_file(dir.file("binary.texcb"), to_binary(texcb));
  // Faulty files: an unknown face name, raw data before storage, and an image file that doesn't
  // exist.
  KvtTest::write_file(dir.file("badface.texcb"), "storage RGB 2;\nraw_data POSITIVE_W \"\";\n");
  KvtTest::write_file(dir.file("early.texcb"), "raw_data POSITIVE_X \"abcdefghijkl\";\n");
  KvtTest::write_file(dir.file("missing.tex2da"), "storage RGB 2 2 3;\nexternal_image 1 \"nothing.bmp\";\n");
  // external_image with no face takes a strip; the 1 x 6 BMP makes a cube of size 1.
  KvtTest::write_file(dir.file("strip.texcb"), "filter NEAREST;\nexternal_image \"strip.bmp\";\n");
  KvtTest::write_file(dir.file("strip.bmp"), bmp24(1, 6, [](unsigned, unsigned y) { return face_colour(y); }));
  VolumeCollection coll(dir.path);
  for (const char *name : {"text.tex3d", "binary.tex3d"}) {
    Texture3D &tex = coll.get<Texture3D>(name);
    EXPECT_TRUE(near(sampler.volume(tex, 0.5f, 0.5f, 0.25f), {60, 60, 60, 60})) << name;
    EXPECT_TRUE(near(sampler.volume(tex, 0.5f, 0.5f, 0.75f), {160, 160, 160, 160})) << name;
  }
  for (const char *name : {"text.tex2da", "binary.tex2da"}) {
    Texture2DArray &tex = coll.get<Texture2DArray>(name);
    EXPECT_TRUE(near(sampler.volume(tex, 0.5f, 0.5f, 0.0f), layer_colour(0, 0))) << name;
    EXPECT_TRUE(near(sampler.volume(tex, 0.5f, 0.5f, 2.0f), layer_colour(2, 0))) << name;
  }
  for (const char *name : {"text.texcb", "binary.texcb"}) {
    TextureCube &tex = coll.get<TextureCube>(name);
    EXPECT_TRUE(near(sampler.cube(tex, TextureCube::get_face_direction(POSITIVE_X)), {11, 11, 11, 11})) << name;
    EXPECT_TRUE(near(sampler.cube(tex, TextureCube::get_face_direction(NEGATIVE_X)), face_colour(1))) << name;
    EXPECT_TRUE(near(sampler.cube(tex, TextureCube::get_face_direction(NEGATIVE_Y)), face_colour(3))) << name;
  }
  // The base keyword takes a whole strip.
  TextureCube &strip = coll.get<TextureCube>("strip.texcb");
  EXPECT_EQ(strip.get_size(), 1u);
  // Loads the named item as the pointer's type and returns the exception text; the null pointer
  // serves only to carry the type.
  auto message = [&](auto *type, const char *name) -> std::string {
    try {
      coll.get<std::remove_pointer_t<decltype(type)>>(name);
    } catch (const std::exception &e) {
      return e.what();
    }
    return "nothing thrown";
  };
  TextureCube *cube_type = nullptr;
  Texture2DArray *array_type = nullptr;
  EXPECT_NE(message(cube_type, "badface.texcb").find("conversion of 'POSITIVE_W' to TextureCubeFace"),
            std::string::npos)
      << message(cube_type, "badface.texcb");
  EXPECT_NE(message(cube_type, "early.texcb").find("TextureCube::image"), std::string::npos)
      << message(cube_type, "early.texcb");
  EXPECT_NE(message(array_type, "missing.tex2da").find("nothing.bmp"), std::string::npos)
      << message(array_type, "missing.tex2da");

  // Files need a collection.
  Texture2DArray alone;
  TextureCube alone_cube;
  // load_text outside a collection fails on external_image with a data_error mentioning
  // no_collection.
  for (auto load : {std::function<void()>([&] {
                      load_text<Texture2DArray::Loader>(alone, "storage RGB 2 2 2;\nexternal_image 0 \"a.bmp\";\n");
                    }),
                    std::function<void()>([&] {
                      load_text<TextureCube::Loader>(alone_cube, "storage RGB 2;\nexternal_image POSITIVE_Z \"a.bmp\";\n");
                    })}) {
    try {
      load();
      ADD_FAILURE() << "loaded without a collection";
    } catch (const Kvt::DataFile::data_error &e) {
      EXPECT_NE(std::string(e.what()).find("no_collection"), std::string::npos) << e.what();
    }
  }

  // A collection asking for sRGB stores the colours in sRGB formats.
  VolumeCollection srgb_coll(dir.path);
  srgb_coll.set_srgb_conversion(true);
  // The expected formats depend on OES_required_internalformat: sized SRGB8_ALPHA8 and SRGB8 with
  // it, unsized SRGB_ALPHA and SRGB without it.
  PixelFormat srgb_alpha = OES_required_internalformat ? SRGB8_ALPHA8 : SRGB_ALPHA;
  EXPECT_EQ(srgb_coll.get<Texture3D>("text.tex3d").get_format(), srgb_alpha);
  EXPECT_EQ(srgb_coll.get<TextureCube>("text.texcb").get_format(), srgb_alpha);
  EXPECT_EQ(srgb_coll.get<Texture2DArray>("text.tex2da").get_format(), OES_required_internalformat ? SRGB8 : SRGB);
}

} // namespace volume_cases

#endif
