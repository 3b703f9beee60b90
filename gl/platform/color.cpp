#include "gl/platform/color.h"

namespace Kvt {
namespace GL {

// data() hands the four floats to GL as one array.
static_assert(sizeof(Color) == 4 * sizeof(float), "Color must be four packed floats");

bool operator==(const Color &x, const Color &y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; }

} // namespace GL
} // namespace Kvt
