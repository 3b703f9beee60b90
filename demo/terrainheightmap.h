#ifndef KVT_DEMO_TERRAINHEIGHTMAP_H
#define KVT_DEMO_TERRAINHEIGHTMAP_H

#include "core/linal/vector.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

// The landscape of the terrain stage as numbers: a (2^n + 1)-square
// heightmap grown by midpoint displacement from a seeded generator, its chain
// of maximum mipmaps, the coarse proxy patches that enclose it from above,
// and the valley-following path planner. Nothing here needs a GL context;
// the fractal terrain uploads and draws what this computes.
//
// Sample (x, y) lies at world (x * texel size, y * texel size) with height
// Z = its value.
class TerrainHeightmap {
public:
  using Vector2 = Kvt::LinAl::Vector<float, 2>;
  using Vector3 = Kvt::LinAl::Vector<float, 3>;

  // The proxy is built from this mipmap level.
  static const unsigned PROXY_LEVEL = 5;

  // One proxy patch: (cols + 1) x (rows + 1) vertices, row by row.
  struct Patch {
    unsigned cols = 0;
    unsigned rows = 0;
    std::vector<Vector3> vertices;
  };

  // levels above 13 throw std::bad_array_new_length; coarse levels outside
  // 0 .. levels throw std::invalid_argument; a failed allocation of the
  // sample array throws std::runtime_error "not enough memory :(".
  TerrainHeightmap(unsigned levels, int coarse_levels, float texel_size, float height_scale,
                   unsigned seed);
  // A terrain of given heights, (2^levels + 1)^2 of them row by row, with
  // its mipmaps; any other count throws std::invalid_argument.
  TerrainHeightmap(unsigned levels, float texel_size, float height_scale,
                   const std::vector<float> &heights);

  unsigned get_levels() const { return levels; }
  unsigned get_width() const { return width; }
  unsigned get_height() const { return height; }
  float get_texel_size() const { return texel_size; }
  float get_height_scale() const { return height_scale; }

  // All 2 x W x H floats: the W x H heights row by row, then the mipmap
  // chain, then zeros.
  const float *get_data() const { return data.get(); }
  std::size_t get_data_size() const { return data_size; }
  // Mipmap level i (0 = the heights) and its size; i up to levels.
  const float *get_level(unsigned i) const { return data.get() + level_offsets.at(i); }
  unsigned get_level_width(unsigned i) const { return level_sizes.at(i).first; }
  unsigned get_level_height(unsigned i) const { return level_sizes.at(i).second; }
  float get_sample(unsigned x, unsigned y) const { return data[std::size_t(y) * width + x]; }

  // Bilinear height at world (x, y), clamped to the inner samples.
  float get_height(float x, float y) const;
  float get_height(const Vector2 &p) const { return get_height(p.x, p.y); }

  // 1001 points from start, one step apart, steering towards the lowest
  // ground 128 steps ahead; direction is a unit vector. A max_angle whose
  // tangent is negative or too wide to sample throws std::invalid_argument.
  std::vector<Vector2> plan_path(const Vector2 &start, const Vector2 &direction, float step,
                                 const float &max_angle) const;

  // Sample (x, y) becomes the mean of those of (x + dx, y + dy),
  // (x - dy, y + dx), (x - dx, y - dy), (x + dy, y - dx) that lie inside,
  // plus one noise value times amplitude.
  void displace(int x, int y, int dx, int dy, float amplitude);
  // Adds sample (x, y) to sum when it lies inside.
  bool add_height(int x, int y, float &sum) const;

  // The proxy is split into this many patches per side.
  unsigned get_patch_count() const { return 1u << patch_exponent; }
  // Patch (i, j): vertices over the level-5 cells, each at least as high as
  // the level-5 maxima that touch it and never below -F/2.
  Patch build_patch(unsigned i, unsigned j) const;
  // Whether world point (x, y, z) lies above the proxy: over the proxy's
  // extent and above every vertex of the cell it is over. False elsewhere,
  // also beside the proxy, where its open sides let a ray in.
  bool above_proxy(float x, float y, float z) const;

  // The tileable cloud volume, 128 x 128 x 32 bytes, x fastest then y then
  // z; the same in every run and for every terrain.
  static const unsigned CLOUD_WIDTH = 128;
  static const unsigned CLOUD_HEIGHT = 128;
  static const unsigned CLOUD_DEPTH = 32;
  static std::vector<std::uint8_t> make_clouds();

private:
  // The minimal standard generator: every run of the show is the same. A
  // seed that is a multiple of 2^31 - 1 starts it as 1 does.
  std::minstd_rand random_numbers;
  float noise_min = -0.5f;
  float noise_max = 0.5f;
  unsigned levels;
  int coarse_levels;
  unsigned patch_exponent;
  unsigned width;
  unsigned height;
  float height_scale;
  float texel_size;
  // Not a vector: only the tail past the mipmap chain needs zeroing, after
  // the chain is written.
  std::unique_ptr<float[]> data;
  std::size_t data_size = 0;
  std::vector<std::size_t> level_offsets;
  std::vector<std::pair<unsigned, unsigned>> level_sizes;

  // The height of proxy vertex (x, y); level is level 5, wl x hl samples.
  float proxy_vertex_height(const float *level, unsigned wl, unsigned hl, unsigned x, unsigned y) const;

  void allocate();
  float noise();
  void generate();
  void build_mipmaps();
};

#endif
