#ifndef KVT_DEMO_BENDTABLE_H
#define KVT_DEMO_BENDTABLE_H

#include <array>
#include <vector>

namespace Kvt {
namespace GL {
class Texture3D;
}
} // namespace Kvt

// The lookup table with which the sheet's vertex shader bends a flat
// magazine sheet. Texel (x, y, z) describes the bent sheet at the place
// e = x / 63 across its width, for the bend amount b = 4y / 15 and the bend
// angle a = pi z / 63: red is the direction phi of the sheet there, a cubic
// blend from 0 at the spine (slope a b) to a at the outer edge (slope 0);
// green is the ratio u / e of the curve parameter u at which the bent sheet
// has covered the length e, so that bending never stretches the paper.
class BendTable {
public:
  static const unsigned WIDTH = 64;
  static const unsigned AMOUNTS = 16;
  static const unsigned ANGLES = 64;

  // The WIDTH x AMOUNTS x ANGLES texels of two floats, x fastest, then y,
  // then z; computed in single precision.
  static std::vector<float> compute();

  // The table read as the sheet's shader reads its texture: (phi, ratio)
  // at a place across the sheet (0 to 1), a bend amount (0 to 4) and an
  // angle in turns (its sign ignored), filtered between the eight nearest
  // texels, the edges clamped. texels is what compute() gives.
  static std::array<float, 2> sample(const std::vector<float> &texels, float place, float amount, float turns);

  // Storage RG32F of the table's size with one level, linear
  // minification, edges clamped, and the table uploaded. Needs a GL
  // context.
  static void build_texture(Kvt::GL::Texture3D &texture);
  // The same with the texels given, as compute() makes them.
  static void build_texture(Kvt::GL::Texture3D &texture, const std::vector<float> &texels);
};

#endif
