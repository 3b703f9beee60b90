#include "demo/terrainheightmap.h"

#include "demo/loading.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <stdexcept>

namespace {

// Cubic Hermite blend of p0 and p1 with tangents m0 and m1 at t. The weights
// used (t = 1/4, 1/2, 3/4) are exact binary fractions, so the result of small
// integers is exact and its truncation the same everywhere.
int hermite(int p0, int m0, int p1, int m1, float t) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  const float h00 = 2 * t3 - 3 * t2 + 1;
  const float h10 = t3 - 2 * t2 + t;
  const float h01 = -2 * t3 + 3 * t2;
  const float h11 = t3 - t2;
  return static_cast<int>(h00 * p0 + h10 * m0 + h01 * p1 + h11 * m1);
}

// One periodic pass along an axis of length voxels stride apart: the voxels
// between the lattice points (every fourth) become the Hermite blend of their
// lattice neighbours.
void interpolate_axis(std::uint8_t *buffer, std::size_t stride, unsigned length) {
  for (unsigned i = 0; i < length; i += 4) {
    const int pm1 = buffer[((i + length - 4) % length) * stride];
    const int p0 = buffer[i * stride];
    const int p1 = buffer[((i + 4) % length) * stride];
    const int p2 = buffer[((i + 8) % length) * stride];
    const int m0 = (p1 - pm1) / 2;
    const int m1 = (p2 - p0) / 2;
    for (unsigned k = 1; k < 4; ++k) {
      // The overshoot of the blend may leave the byte range; clamped, it
      // stays a soft extreme instead of wrapping into a speck.
      const int v = hermite(p0, m0, p1, m1, k * 0.25f);
      buffer[(i + k) * stride] = static_cast<std::uint8_t>(std::min(255, std::max(0, v)));
    }
  }
}

// Zeros the floats in blocks of 4 MB with a loading step before each: on
// fresh pages of a large map, whose every page the kernel hands out at its
// first touch, the whole takes most of a second in a sanitized build.
void zero_stepping(float *begin, float *end) {
  const std::ptrdiff_t block = std::ptrdiff_t(1) << 20;
  while (begin < end) {
    Loading::step();
    float *const stop = end - begin > block ? begin + block : end;
    std::fill(begin, stop, 0.0f);
    begin = stop;
  }
}

} // namespace

TerrainHeightmap::TerrainHeightmap(unsigned levels_, int coarse_levels_, float texel_size_,
                                   float height_scale_, unsigned seed)
    : random_numbers(seed), levels(levels_), coarse_levels(coarse_levels_),
      patch_exponent(levels_ > 11 ? levels_ - 11 : 0), width(0), height(0),
      height_scale(height_scale_), texel_size(texel_size_) {
  if (levels <= 13 && (coarse_levels < 0 || unsigned(coarse_levels) > levels))
    throw std::invalid_argument("coarse levels out of range");
  allocate();
  zero_stepping(data.get(), data.get() + std::size_t(width) * height);
  generate();
  build_mipmaps();
}

TerrainHeightmap::TerrainHeightmap(unsigned levels_, float texel_size_, float height_scale_,
                                   const std::vector<float> &heights)
    : levels(levels_), coarse_levels(0),
      patch_exponent(levels_ > 11 ? levels_ - 11 : 0), width(0), height(0),
      height_scale(height_scale_), texel_size(texel_size_) {
  allocate();
  if (heights.size() != std::size_t(width) * height)
    throw std::invalid_argument("terrain heights don't fill the map");
  std::copy(heights.begin(), heights.end(), data.get());
  build_mipmaps();
}

void TerrainHeightmap::allocate() {
  // 2 x (2^14 + 1)^2 floats already pass the largest array GL uploads take.
  if (levels > 13)
    throw std::bad_array_new_length();
  width = height = (1u << levels) + 1;
  try {
    data_size = 2 * std::size_t(width) * height;
    data.reset(new float[data_size]);
    level_offsets.reserve(levels + 1);
    level_sizes.reserve(levels + 1);
  } catch (const std::bad_alloc &) {
    throw std::runtime_error("not enough memory :(");
  }
}

float TerrainHeightmap::noise() {
  const double u = (random_numbers() - 1) / 2147483648.0;
  return noise_min + (noise_max - noise_min) * static_cast<float>(u);
}

bool TerrainHeightmap::add_height(int x, int y, float &sum) const {
  if (x < 0 || y < 0 || unsigned(x) >= width || unsigned(y) >= height)
    return false;
  sum += data[std::size_t(y) * width + x];
  return true;
}

void TerrainHeightmap::displace(int x, int y, int dx, int dy, float amplitude) {
  float sum = 0.0f;
  int count = 0;
  count += add_height(x + dx, y + dy, sum);
  count += add_height(x - dy, y + dx, sum);
  count += add_height(x - dx, y - dy, sum);
  count += add_height(x + dy, y - dx, sum);
  const float mean = count ? sum / count : 0.0f;
  data[std::size_t(y) * width + x] = mean + noise() * amplitude;
}

void TerrainHeightmap::generate() {
  float amplitude = height_scale / float(1u << coarse_levels);
  const unsigned s = levels - coarse_levels;
  const unsigned step = 1u << s;
  for (unsigned y = 0; y < height; y += step)
    for (unsigned x = 0; x < width; x += step)
      data[std::size_t(y) * width + x] = noise() * amplitude;

  // The show is built on the main thread, this for seconds on a slow
  // machine: the window is answered between rows (see Loading).
  for (int level = int(s) - 1; level >= 0; --level) {
    amplitude *= 0.5f;
    const int half = 1 << level;
    const int full = 2 * half;
    // The diamonds' corners always lie inside, and so do the squares'
    // neighbours away from the border: those means are summed in place, in
    // the same order displace() takes, which keeps the start-up short.
    const std::size_t w = width;
    const std::size_t row = half * w;
    for (int y = half; y < int(height); y += full) {
      Loading::step();
      for (int x = half; x < int(width); x += full) {
        float *p = data.get() + y * w + x;
        const float sum = p[row + half] + p[row - half] + p[-std::ptrdiff_t(row) - half] +
                          p[-std::ptrdiff_t(row) + half];
        *p = sum / 4 + noise() * amplitude;
      }
    }
    for (int y = 0; y < int(height); y += half) {
      Loading::step();
      const bool inner_row = y >= half && y + half < int(height);
      for (int x = (y + half) % full; x < int(width); x += full) {
        if (!inner_row || x < half || x + half >= int(width)) {
          displace(x, y, half, 0, amplitude);
          continue;
        }
        float *p = data.get() + y * w + x;
        const float sum = p[half] + p[row] + p[-half] + p[-std::ptrdiff_t(row)];
        *p = sum / 4 + noise() * amplitude;
      }
    }
  }
}

void TerrainHeightmap::build_mipmaps() {
  level_offsets.push_back(0);
  level_sizes.emplace_back(width, height);
  std::size_t offset = std::size_t(width) * height;
  for (unsigned i = 1; i <= levels; ++i) {
    const unsigned pw = level_sizes.back().first;
    const float *prev = data.get() + level_offsets.back();
    const unsigned w = std::max(pw / 2, 1u);
    const unsigned h = std::max(level_sizes.back().second / 2, 1u);
    float *out = data.get() + offset;
    for (unsigned y = 0; y < h; ++y) {
      // The first level reads the whole map: steps between bands of rows.
      if (y % 256 == 0)
        Loading::step();
      const float *row0 = prev + std::size_t(2 * y) * pw;
      const float *row1 = row0 + pw;
      for (unsigned x = 0; x < w; ++x)
        out[std::size_t(y) * w + x] = std::max(std::max(row0[2 * x], row0[2 * x + 1]),
                                               std::max(row1[2 * x], row1[2 * x + 1]));
    }
    level_offsets.push_back(offset);
    level_sizes.emplace_back(w, h);
    offset += std::size_t(w) * h;
  }
  // The array is handed out whole (the hex dump shows its bytes), so the
  // tail past the last level reads as zeros rather than whatever the
  // allocator left there.
  zero_stepping(data.get() + offset, data.get() + data_size);
}

float TerrainHeightmap::get_height(float x, float y) const {
  const float fx = std::min(std::max(x / texel_size, 1.0f), float(width - 2));
  const float fy = std::min(std::max(y / texel_size, 1.0f), float(height - 2));
  const unsigned ix = static_cast<unsigned>(fx);
  const unsigned iy = static_cast<unsigned>(fy);
  const float u = fx - ix;
  const float v = fy - iy;
  const float *row0 = data.get() + std::size_t(iy) * width + ix;
  const float *row1 = row0 + width;
  const float low = row0[0] + (row0[1] - row0[0]) * u;
  const float high = row1[0] + (row1[1] - row1[0]) * u;
  return low + (high - low) * v;
}

std::vector<TerrainHeightmap::Vector2> TerrainHeightmap::plan_path(const Vector2 &start,
                                                                   const Vector2 &direction,
                                                                   float step,
                                                                   const float &max_angle) const {
  const double tan_a = std::tan(double(max_angle));
  const double candidates = std::ceil(tan_a * step * 128 / texel_size);
  // Each candidate is one height lookup per point; a wider fan than the
  // terrain is meaningless.
  if (!(candidates >= 0 && candidates <= width))
    throw std::invalid_argument("plan_path: max angle out of range");
  const int n = static_cast<int>(candidates);
  // In real numbers: as a whole number the limit would be 0 for every fan
  // narrower than 20 and the path could never turn.
  const float max_change = n / 20.0f;
  const float normaliser = n * height_scale * texel_size / float(1u << levels);

  std::vector<Vector2> path;
  path.reserve(1001);
  Vector2 p = start;
  Vector2 d = direction;
  path.push_back(p);
  float previous = 0.0f;
  for (int k = 0; k < 1000; ++k) {
    const Vector2 e = Vector2(-d.y, d.x) * texel_size;
    const Vector2 q = p + (128 * step) * d;
    const float h0 = get_height(q);
    float best = h0;
    int offset = 0;
    for (int i = -n; i <= n; ++i) {
      if (i == 0)
        continue;
      const float h = get_height(q + float(i) * e);
      if (h < best) {
        best = h;
        offset = i;
      }
    }
    // Without a lower candidate there is nothing to turn to; this also keeps
    // a zero normaliser (flat scale, no fan) from making the turn 0 / 0.
    float turn = 0.0f;
    if (offset != 0) {
      const float r = (h0 - best) / normaliser;
      turn = r > 1 ? float(offset) : r * offset;
    }
    turn = std::min(std::max(turn, previous - max_change), previous + max_change);
    d = Kvt::LinAl::normalize(d + (turn / 128) * e);
    p = p + d * step;
    path.push_back(p);
    previous = turn;
  }
  return path;
}

float TerrainHeightmap::proxy_vertex_height(const float *level, unsigned wl, unsigned hl, unsigned x,
                                             unsigned y) const {
  float z = -height_scale * 0.5f;
  auto take = [&](unsigned sx, unsigned sy) { z = std::max(z, level[std::size_t(sy) * wl + sx]); };
  if (x < wl && y < hl)
    take(x, y);
  if (x > 1 && y < hl)
    take(x - 1, y);
  if (y > 1) {
    if (x > 1)
      take(x - 1, y - 1);
    if (x < wl)
      take(x, y - 1);
  }
  return z;
}

TerrainHeightmap::Patch TerrainHeightmap::build_patch(unsigned i, unsigned j) const {
  Patch patch;
  const unsigned wl = width >> PROXY_LEVEL;
  const unsigned hl = height >> PROXY_LEVEL;
  patch.cols = wl >> patch_exponent;
  patch.rows = hl >> patch_exponent;
  // Below five levels there is no level 5 and the patch is a single vertex
  // with no sample under it.
  const float *level = wl && hl ? get_level(PROXY_LEVEL) : nullptr;
  const float cell = float(1u << PROXY_LEVEL) * texel_size;
  patch.vertices.reserve(std::size_t(patch.cols + 1) * (patch.rows + 1));
  for (unsigned y = j * patch.rows; y <= j * patch.rows + patch.rows; ++y)
    for (unsigned x = i * patch.cols; x <= i * patch.cols + patch.cols; ++x)
      patch.vertices.emplace_back(x * cell, y * cell, proxy_vertex_height(level, wl, hl, x, y));
  return patch;
}

bool TerrainHeightmap::above_proxy(float x, float y, float z) const {
  const unsigned wl = width >> PROXY_LEVEL;
  const unsigned hl = height >> PROXY_LEVEL;
  if (!wl || !hl)
    return false;
  // The patches together cover cells 0 to wl - 1 and 0 to hl - 1.
  const float cell = float(1u << PROXY_LEVEL) * texel_size;
  const float cx = std::floor(x / cell), cy = std::floor(y / cell);
  if (!(cx >= 0 && cy >= 0 && cx < float(wl) && cy < float(hl)))
    return false;
  const unsigned ix = static_cast<unsigned>(cx), iy = static_cast<unsigned>(cy);
  const float *level = get_level(PROXY_LEVEL);
  // The cell's triangles lie between its corners' heights.
  for (unsigned v = 0; v < 4; ++v)
    if (!(z > proxy_vertex_height(level, wl, hl, ix + (v & 1), iy + (v >> 1))))
      return false;
  return true;
}

std::vector<std::uint8_t> TerrainHeightmap::make_clouds() {
  const unsigned w = CLOUD_WIDTH, h = CLOUD_HEIGHT, depth = CLOUD_DEPTH;
  std::vector<std::uint8_t> voxels(std::size_t(w) * h * depth, 0);
  // Bytes uniform in 16 .. 239: draws beyond the last whole multiple of q
  // are rejected so that every byte is equally likely.
  const std::uint32_t q = 2147483645u / 224;
  // Seeded with 1, its default: the same clouds over every terrain.
  std::minstd_rand cloud_random;
  std::minstd_rand::result_type state;
  for (unsigned z = 0; z < depth; z += 4)
    for (unsigned y = 0; y < h; y += 4)
      for (unsigned x = 0; x < w; x += 4) {
        do
          state = cloud_random();
        while (!(state - 1 < 224 * q));
        voxels[(std::size_t(z) * h + y) * w + x] = static_cast<std::uint8_t>(16 + (state - 1) / q);
      }
  const std::size_t slice = std::size_t(w) * h;
  for (unsigned y = 0; y < h; y += 4)
    for (unsigned x = 0; x < w; x += 4)
      interpolate_axis(&voxels[std::size_t(y) * w + x], slice, depth);
  for (unsigned z = 0; z < depth; ++z) {
    Loading::step();
    for (unsigned x = 0; x < w; x += 4)
      interpolate_axis(&voxels[z * slice + x], w, h);
  }
  for (unsigned z = 0; z < depth; ++z) {
    Loading::step();
    for (unsigned y = 0; y < h; ++y)
      interpolate_axis(&voxels[z * slice + std::size_t(y) * w], 1, w);
  }
  return voxels;
}
