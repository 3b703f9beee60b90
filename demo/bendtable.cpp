/*
 * compute walks every angle and amount, steps across the width to get each place's direction and
 * the running length of the bent curve, and turns that length back into a curve parameter; sample
 * filters the result as the texture would, and build_texture stores it in a 3D texture.
 */
#include "demo/bendtable.h"

#include "gl/objects/texture3d.h"

#include <algorithm>
#include <cmath>

std::vector<float> BendTable::compute() {
  std::vector<float> texels(std::size_t(WIDTH) * AMOUNTS * ANGLES * 2);
  float length[WIDTH];
  float *out = texels.data();
  for (unsigned z = 0; z < ANGLES; ++z) {
    // a runs from 0 at z = 0 to pi at z = 63, and b from 0 at y = 0 to 4 at y = 15.
    const float a = z * 0.5f / (ANGLES - 1) * 2.0f * float(M_PI);
    for (unsigned y = 0; y < AMOUNTS; ++y) {
      const float b = 4.0f * y / (AMOUNTS - 1);
      float px = 0.0f, py = 0.0f, total = 0.0f;
      for (unsigned x = 0; x < WIDTH; ++x) {
        const float e = float(x) / (WIDTH - 1);
        const float phi = a * (b * e * (1 - e) * (1 - e) + e * e * (3 - 2 * e));
        const float cx = -e * std::sin(phi);
        const float cy = e * std::cos(phi);
        // length[x] is the polyline length from the spine out to point x.
        total += std::hypot(cx - px, cy - py);
        length[x] = total;
        px = cx;
        py = cy;
        float ratio = 1.0f;
        if (x > 0) {
          // The curve is at least as long as its chord, so the flat length e
          // is reached at or before x; length[0] = 0 ends the search.
          unsigned j = x - 1;
          while (j > 0 && length[j] > e)
            --j;
          // u interpolates between points j and j + 1 where the length reaches e. With a = 0 the
          // curve is straight, so length[j] = j / 63, u = e and the ratio is 1.
          const float u = (j + (e - length[j]) / (length[j + 1] - length[j])) / (WIDTH - 1);
          ratio = u / e;
        }
        *out++ = phi;
        *out++ = ratio;
      }
    }
  }
  return texels;
}

std::array<float, 2> BendTable::sample(const std::vector<float> &texels, float place, float amount, float turns) {
  // Texel centres sit at whole coordinates, as in the shader's table_coord.
  const float coord[3] = {place * float(WIDTH - 1), amount * float(AMOUNTS - 1) / 4.0f,
                          std::fabs(turns) * 2.0f * float(ANGLES - 1)};
  const unsigned size[3] = {WIDTH, AMOUNTS, ANGLES};
  unsigned lo[3];
  float f[3];
  for (int k = 0; k < 3; ++k) {
    const float c = std::min(std::max(coord[k], 0.0f), float(size[k] - 1));
    // lo is capped at size - 2 so that lo + 1 stays in the table; at the far edge f becomes 1
    // instead.
    lo[k] = std::min(unsigned(c), size[k] - 2);
    f[k] = c - float(lo[k]);
  }
  std::array<float, 2> r{0.0f, 0.0f};
  for (unsigned corner = 0; corner < 8; ++corner) {
    std::size_t i[3];
    float w = 1.0f;
    for (unsigned k = 0; k < 3; ++k) {
      // Bit k of corner picks the upper texel along axis k, weighted by f, or the lower one,
      // weighted by 1 - f.
      const unsigned up = (corner >> k) & 1;
      i[k] = lo[k] + up;
      w *= up ? f[k] : 1.0f - f[k];
    }
    const float *t = &texels[((i[2] * AMOUNTS + i[1]) * WIDTH + i[0]) * 2];
    r[0] += w * t[0];
    r[1] += w * t[1];
  }
  return r;
}

void BendTable::build_texture(Kvt::GL::Texture3D &texture) { build_texture(texture, compute()); }

void BendTable::build_texture(Kvt::GL::Texture3D &texture, const std::vector<float> &texels) {
  texture.storage(Kvt::GL::RG32F, WIDTH, AMOUNTS, ANGLES, 1);
  texture.set_min_filter(Kvt::GL::LINEAR);
  texture.set_wrap(Kvt::GL::CLAMP_TO_EDGE);
  texture.image(0, Kvt::GL::RG, Kvt::GL::FLOAT, texels.data());
}
