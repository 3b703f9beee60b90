#ifndef KVT_DATAFILE_BINFLOAT_H
#define KVT_DATAFILE_BINFLOAT_H

#include <cstdint>

namespace Kvt {
namespace DataFile {

// A floating-point number taken apart, to move it between the binary form's
// widths (8 to 64 bits, IEEE-like layouts without NaN or subnormal numbers)
// and the IEEE double that statement arguments hold.
struct BinFloat {
  // The layout of one width: exponent and mantissa bits below a sign bit.
  struct Info {
    std::int32_t exp_bits;
    std::int32_t mant_bits;

    // Widths 16, 32 and 64 give the IEEE half, single and double layouts.
    explicit Info(unsigned bits);
  };

  // The widths whose layout the formula gives sensibly.
  static constexpr unsigned MIN_BITS = 8;
  static constexpr unsigned MAX_BITS = 64;

  bool sign = false;
  bool infinity = false;
  // Unbiased.
  std::int32_t exponent = 0;
  // The implicit leading 1 in bit 63; 0 for zero and infinity.
  std::uint64_t mantissa = 0;

  // The float in the low bits of raw. An all-ones exponent is infinity, a
  // zero one zero, whatever the mantissa.
  static BinFloat explode(std::uint64_t raw, const Info &info);
  // The float in the given layout, rounded half up; too large becomes
  // infinity, too small positive zero.
  std::uint64_t compose(const Info &info) const;

  // A raw value of the given width read as a double.
  static double to_double(std::uint64_t raw, const Info &info);
  // A double as a raw value of the given width.
  static std::uint64_t from_double(double value, const Info &info);
};

} // namespace DataFile
} // namespace Kvt

#endif
