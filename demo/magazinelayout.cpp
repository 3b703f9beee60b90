/*
 * Lays out the sheets of a magazine without GL state. The constructor sizes the sheet list and
 * calls turn(0, 1, 0), which leaves every sheet on the right-hand stack and the spine at -pi/2.
 * Each later turn rewrites from one position the spine angle, the moving and visible range, and
 * every sheet's matrix, bend angle and amount. surface_curve reads what the last turn stored, and
 * drop_height depends on no layout.
 */
#include "demo/magazinelayout.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

const float TWO_PI = 6.283185307179586f;
const float HALF_PI = 1.5707964f;

} // namespace

MagazineLayout::MagazineLayout(unsigned count, float thickness_, float width_, float spine_)
    : thickness(thickness_), width(width_), spine(spine_), spine_angle(-HALF_PI), current(0), first_visible(0),
      last_visible(0) {
  if (count < 2)
    throw std::invalid_argument("Magazine::Magazine");
  sheets.resize(count);
  turn(0.0f, 1, 0.0f);
}

const MagazineLayout::Sheet &MagazineLayout::get_sheet(unsigned sheet) const {
  if (sheet >= sheets.size())
    throw std::out_of_range("Magazine::get_page");
  return sheets[sheet];
}

void MagazineLayout::turn(float p, unsigned n, float s) {
  const unsigned N = get_count();
  // Negative and non-finite values would index sheets that do not exist.
  if (n == 0 || !(s >= 0) || !std::isfinite(s) || !(p >= 0) || p > float(N))
    throw std::invalid_argument("Magazine::turn_pages");
  // With a spread of 0 the travelling sheets are spaced evenly: with n = 4, each lags a quarter of
  // the turn.
  if (s == 0)
    s = 1.0f / float(n);

  const int P = static_cast<int>(p);
  const float f = p - float(P);
  // The spine goes from -pi/2 at position 0 to +pi/2 at position N, with nothing in motion at
  // either end.
  const float A = ((float(P) + float(n) * f) * 0.5f / float(N) - 0.25f) * TWO_PI;
  // B is the leading sheet's progress, and each later sheet k has W = B - k * s. Example: p = 2.5,
  // n = 3, s = 1/3 gives B = 0.833, first 2, last 4, W = 0.833, 0.5 and 0.167, F0 = 2.5 and L0 =
  // 4.5.
  const float B = f * (float(n - 1) * s + 1.0f);
  // first skips sheets whose W would pass 1, which have landed; last drops those whose W would be
  // below 0, which have not started.
  const int first = P + static_cast<int>(std::ceil(std::max(B - 1.0f, 0.0f) / s));
  const int last = P + int(n) - 1 - static_cast<int>(std::ceil(std::max(float(n - 1) * s - B, 0.0f) / s));
  const float Q = B - float(first - P) * s;
  const float F0 = float(first) + 1.0f - std::min((1.0f - Q) / s, 1.0f);
  const float L0 = float(last) + std::min((Q - float(last - first) * s) / s, 1.0f);

  spine_angle = A;
  // One sheet before floor(F0) up to ceil(L0), clamped; the example gives 1 to 5.
  first_visible = std::max(static_cast<int>(std::floor(F0)) - 1, 0);
  current = last;
  last_visible = std::min(static_cast<int>(std::ceil(L0)), int(N) - 1);

  // Resting sheets tilt by their index times fan so the stacks spread. The offset across the spine
  // divides by N - 1, which the constructor keeps nonzero.
  const float fan = thickness / width;
  for (unsigned i = 0; i < N; ++i) {
    Sheet &sheet = sheets[i];
    const float x = (float(i) / float(N - 1) - 0.5f) * spine;
    Kvt::GL::Matrix m;
    m.translate({0.0f, 0.0f, std::fabs(std::sin(A)) * spine * 0.5f});
    m.rotate(A, {0.0f, -1.0f, 0.0f});
    m.translate({x, 0.0f, 0.0f});
    sheet.matrix = m;

    const int k = int(i);
    if (k >= first && k <= last) {
      const float W = Q - float(k - first) * s;
      // At W = 0 this equals the right stack's angle and at W = 1 the left stack's, so a sheet
      // joins either stack without a jump.
      sheet.angle = (0.5f * W - 0.25f) * TWO_PI + (float(N - i - 1) * (1.0f - W) - float(i) * W) * fan - A;
      sheet.amount = 1.5f;
    } else if (k < first) {
      sheet.angle = HALF_PI - float(i) * fan - A;
      // Resting sheets bend more the further they lie from the moving ones, towards 3 at N sheets
      // away.
      sheet.amount = 1.5f + 1.5f * (F0 - 1.0f - float(i)) / float(N);
    } else {
      sheet.angle = float(N - 1 - i) * fan - HALF_PI - A;
      sheet.amount = 1.5f + 1.5f * (float(i) - L0) / float(N);
    }
  }
}

std::vector<Kvt::LinAl::Vector<float, 2>> MagazineLayout::surface_curve(unsigned count) const {
  if (count < 2)
    throw std::invalid_argument("Magazine::get_surface_curve");
  std::vector<Kvt::LinAl::Vector<float, 2>> curve;
  curve.reserve(count);
  const Sheet *sheet = &sheets[unsigned(first_visible)];
  for (unsigned j = 0; j < count; ++j) {
    const float a = std::fabs(2.0f * float(j) / float(count - 1) - 1.0f);
    if (j == count / 2)
      sheet = &sheets[unsigned(last_visible)];
    const float b = sheet->amount;
    // phi blends from 0 at the spine to the full angle at the edge: a smoothstep plus amount times
    // a bump that vanishes at both ends.
    const float phi = sheet->angle * (b * a * (1.0f - a) * (1.0f - a) + a * a * (3.0f - 2.0f * a));
    const Kvt::LinAl::Vector<float, 4> local(-width * a * std::sin(phi), 0.0f, width * a * std::cos(phi), 1.0f);
    const Kvt::LinAl::Vector<float, 4> world = sheet->matrix * local;
    curve.emplace_back(world.x, world.z);
  }
  return curve;
}

float MagazineLayout::drop_height(float beat, float start, float length) {
  if (!(length > 0))
    return 0.0f;
  const float t = (beat - start) * 2.0f / length;
  if (t < 1.0f)
    return 1.0f - t * t;
  // Bounce k fills u in [k, k + 1), a quarter of the length. Example: length 8 at start + 5 gives
  // t = 1.25, u = 1.5, k = 1, g = 0.5, height 0.0625.
  const float u = 2.0f * t - 1.0f;
  const int k = static_cast<int>(u);
  const float g = u - float(k);
  return std::pow(0.25f, float(k)) * (g - g * g);
}
