#include "datafile/binfloat.h"

#include <cmath>
#include <cstring>

namespace Kvt {
namespace DataFile {

namespace {

const BinFloat::Info DOUBLE_INFO(64);

} // namespace

BinFloat::Info::Info(unsigned bits) {
  // For every width from 8 to 64 the value before truncation lies well away
  // from an integer, so double precision gives the intended exponent widths.
  exp_bits = static_cast<std::int32_t>(std::log(static_cast<double>(bits)) * 4.3281 - 7.0);
  mant_bits = static_cast<std::int32_t>(bits) - exp_bits - 1;
}

BinFloat BinFloat::explode(std::uint64_t raw, const Info &info) {
  const int e = info.exp_bits;
  const int m = info.mant_bits;
  const std::uint64_t max = (std::uint64_t(1) << e) - 1;
  BinFloat f;
  std::uint64_t field = (raw >> m) & max;
  // Spare high bits above the sign position read as a sign too.
  f.sign = e + m < 64 && (raw >> (e + m)) != 0;
  f.infinity = field == max;
  if (field != 0 && !f.infinity) {
    std::uint64_t frac = raw & ((std::uint64_t(1) << m) - 1);
    f.mantissa = (frac | (std::uint64_t(1) << m)) << (63 - m);
  }
  f.exponent = static_cast<std::int32_t>(static_cast<std::int64_t>(field) - static_cast<std::int64_t>(max / 2));
  return f;
}

std::uint64_t BinFloat::compose(const Info &info) const {
  const int e = info.exp_bits;
  const int m = info.mant_bits;
  const std::int64_t max = (std::int64_t(1) << e) - 1;
  std::int64_t biased = static_cast<std::int64_t>(exponent) + max / 2;
  std::uint64_t r = ((mantissa >> (62 - m)) + 1) >> 1;
  if ((r >> m) > 1)
    ++biased;
  if (biased >= max || infinity)
    return ((sign ? std::uint64_t(1) << e : 0) + static_cast<std::uint64_t>(max)) << m;
  if (mantissa == 0 || biased <= 0)
    return 0;
  return (std::uint64_t(sign) << (e + m)) | (r & ((std::uint64_t(1) << m) - 1)) |
         (static_cast<std::uint64_t>(biased) << m);
}

double BinFloat::to_double(std::uint64_t raw, const Info &info) {
  std::uint64_t bits = explode(raw, info).compose(DOUBLE_INFO);
  double d;
  std::memcpy(&d, &bits, sizeof(d));
  return d;
}

std::uint64_t BinFloat::from_double(double value, const Info &info) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return explode(bits, DOUBLE_INFO).compose(info);
}

} // namespace DataFile
} // namespace Kvt
