#include "core/exactdecimal.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

static_assert(LDBL_MANT_DIG == 64, "long double must be the x87 extended format");

namespace Kvt {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// ---------------------------------------------------------------------------
// Fixed 256-bit unsigned integers for the fast paths (w[0] is the lowest).

struct U256 {
  u64 w[4] = {0, 0, 0, 0};
};

U256 mul_64_128(u64 a, u64 hi, u64 lo) {
  U256 r;
  u128 p0 = u128(a) * lo;
  u128 p1 = u128(a) * hi;
  r.w[0] = u64(p0);
  u128 mid = (p0 >> 64) + u64(p1);
  r.w[1] = u64(mid);
  u128 top = (p1 >> 64) + (mid >> 64);
  r.w[2] = u64(top);
  r.w[3] = u64(top >> 64);
  return r;
}

void add(U256 &a, const U256 &b) {
  u128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    carry += u128(a.w[i]) + b.w[i];
    a.w[i] = u64(carry);
    carry >>= 64;
  }
}

int bit_length(const U256 &a) {
  for (int i = 3; i >= 0; --i)
    if (a.w[i])
      return 64 * i + 64 - __builtin_clzll(a.w[i]);
  return 0;
}

bool test_bit(const U256 &a, int bit) { return bit >= 0 && bit < 256 && (a.w[bit / 64] >> (bit % 64)) & 1; }

// Whether any bit below `bit` is set.
bool any_below(const U256 &a, int bit) {
  if (bit <= 0)
    return false;
  if (bit >= 256)
    bit = 256;
  for (int i = 0; i < bit / 64; ++i)
    if (a.w[i])
      return true;
  if (bit % 64)
    return (a.w[bit / 64] & ((u64(1) << (bit % 64)) - 1)) != 0;
  return false;
}

// a >> n, when the result fits 128 bits.
u128 shift_right_128(const U256 &a, int n) {
  if (n >= 256)
    return 0;
  u64 parts[3];
  for (int i = 0; i < 3; ++i) {
    int limb = n / 64 + i, bits = n % 64;
    u64 low = limb < 4 ? a.w[limb] : 0;
    u64 high = limb + 1 < 4 ? a.w[limb + 1] : 0;
    parts[i] = bits ? (low >> bits) | (high << (64 - bits)) : low;
  }
  return u128(parts[1]) << 64 | parts[0];
}

// a >> n, when the result fits 64 bits.
u64 shift_right_64(const U256 &a, int n) {
  if (n >= 256)
    return 0;
  int limb = n / 64, bits = n % 64;
  u64 low = a.w[limb];
  u64 high = limb + 1 < 4 ? a.w[limb + 1] : 0;
  return bits ? (low >> bits) | (high << (64 - bits)) : low;
}

// ---------------------------------------------------------------------------
// Powers of ten as 128-bit mantissas: 10^k = m * 2^e with m in [2^127,
// 2^128); the true mantissa lies in [m, m + 2), or is m itself when exact.
// They are worked out once in 256-bit arithmetic that only ever truncates.

constexpr int table_min = -400;
constexpr int table_max = 400;

struct Power {
  u64 hi, lo;
  int exp2;
  bool exact;
};

class PowerTable {
public:
  PowerTable() {
    // Upwards: multiply by ten, keep the top 256 bits.
    u64 s[4] = {0, 0, 0, u64(1) << 63};
    int e = -255;
    bool exact = true;
    store(0, s, e, exact);
    for (int k = 1; k <= table_max; ++k) {
      u64 t[5];
      u128 carry = 0;
      for (int i = 0; i < 4; ++i) {
        carry += u128(s[i]) * 10;
        t[i] = u64(carry);
        carry >>= 64;
      }
      t[4] = u64(carry);
      int shift = 64 - __builtin_clzll(t[4]); // 3 or 4
      if (t[0] & ((u64(1) << shift) - 1))
        exact = false;
      for (int i = 0; i < 4; ++i)
        s[i] = (t[i] >> shift) | (t[i + 1] << (64 - shift));
      e += shift;
      store(k, s, e, exact);
    }
    // Downwards: (s * 16) / 10, renormalised; every step truncates.
    u64 d[4] = {0, 0, 0, u64(1) << 63};
    e = -255;
    for (int k = -1; k >= table_min; --k) {
      u64 t[5];
      t[4] = d[3] >> 60;
      for (int i = 3; i > 0; --i)
        t[i] = (d[i] << 4) | (d[i - 1] >> 60);
      t[0] = d[0] << 4;
      u64 q[5];
      u128 rem = 0;
      for (int i = 4; i >= 0; --i) {
        u128 cur = (rem << 64) | t[i];
        q[i] = u64(cur / 10);
        rem = cur % 10;
      }
      e -= 4;
      if (q[4]) {
        // 257 bits: drop the lowest.
        for (int i = 0; i < 4; ++i)
          d[i] = (q[i] >> 1) | (q[i + 1] << 63);
        e += 1;
      } else {
        for (int i = 0; i < 4; ++i)
          d[i] = q[i];
      }
      store(k, d, e, false);
    }
  }

  const Power &get(int k) const { return powers[k - table_min]; }

  static const PowerTable &instance() {
    static const PowerTable table;
    return table;
  }

private:
  void store(int k, const u64 *s, int e, bool exact) {
    Power &p = powers[k - table_min];
    p.hi = s[3];
    p.lo = s[2];
    p.exp2 = e + 128;
    p.exact = exact && s[1] == 0 && s[0] == 0;
  }

  Power powers[table_max - table_min + 1];
};

// ---------------------------------------------------------------------------
// Arbitrary-size unsigned integers for the exact paths.

class BigInt {
public:
  std::vector<u64> w; // lowest limb first, no leading zero limbs

  BigInt() = default;
  explicit BigInt(u64 v) {
    if (v)
      w.push_back(v);
  }

  bool zero() const { return w.empty(); }

  void mul_small(u64 m) {
    u128 carry = 0;
    for (u64 &x : w) {
      carry += u128(x) * m;
      x = u64(carry);
      carry >>= 64;
    }
    if (carry)
      w.push_back(u64(carry));
  }

  void add_small(u64 a) {
    u128 carry = a;
    for (std::size_t i = 0; i < w.size() && carry; ++i) {
      carry += w[i];
      w[i] = u64(carry);
      carry >>= 64;
    }
    if (carry)
      w.push_back(u64(carry));
  }

  void mul_pow5(std::int64_t n) {
    // 5^27 is the largest power of five below 2^63.
    constexpr u64 p27 = 7450580596923828125ull;
    while (n >= 27) {
      mul_small(p27);
      n -= 27;
    }
    u64 p = 1;
    while (n-- > 0)
      p *= 5;
    if (p != 1)
      mul_small(p);
  }

  void shift_left(std::int64_t n) {
    if (zero() || n <= 0)
      return;
    std::size_t limbs = std::size_t(n / 64);
    int bits = int(n % 64);
    if (bits) {
      u64 carry = 0;
      for (u64 &x : w) {
        u64 next = x >> (64 - bits);
        x = (x << bits) | carry;
        carry = next;
      }
      if (carry)
        w.push_back(carry);
    }
    w.insert(w.begin(), limbs, 0);
  }

  void shift_right(std::int64_t n) {
    if (n <= 0)
      return;
    std::size_t limbs = std::size_t(n / 64);
    if (limbs >= w.size()) {
      w.clear();
      return;
    }
    w.erase(w.begin(), w.begin() + std::ptrdiff_t(limbs));
    int bits = int(n % 64);
    if (bits) {
      for (std::size_t i = 0; i < w.size(); ++i) {
        u64 high = i + 1 < w.size() ? w[i + 1] : 0;
        w[i] = (w[i] >> bits) | (high << (64 - bits));
      }
    }
    trim();
  }

  bool bit(std::int64_t n) const {
    std::size_t limb = std::size_t(n / 64);
    return n >= 0 && limb < w.size() && (w[limb] >> (n % 64)) & 1;
  }

  // Divides in place, returning the remainder.
  u64 div_small(u64 d) {
    u128 rem = 0;
    for (std::size_t i = w.size(); i-- > 0;) {
      u128 cur = (rem << 64) | w[i];
      w[i] = u64(cur / d);
      rem = cur % d;
    }
    trim();
    return u64(rem);
  }

  void div_pow5(std::int64_t n) {
    constexpr u64 p27 = 7450580596923828125ull;
    while (n >= 27) {
      div_small(p27);
      n -= 27;
    }
    u64 p = 1;
    while (n-- > 0)
      p *= 5;
    if (p != 1)
      div_small(p);
  }

  std::int64_t bit_length() const {
    if (w.empty())
      return 0;
    return std::int64_t(w.size()) * 64 - __builtin_clzll(w.back());
  }

  void trim() {
    while (!w.empty() && w.back() == 0)
      w.pop_back();
  }

  static int compare(const BigInt &a, const BigInt &b) {
    if (a.w.size() != b.w.size())
      return a.w.size() < b.w.size() ? -1 : 1;
    for (std::size_t i = a.w.size(); i-- > 0;)
      if (a.w[i] != b.w[i])
        return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
  }

  // The decimal digits, without leading zeros.
  void append_decimal(std::string &out) const {
    BigInt t = *this;
    std::vector<u64> chunks; // 19 digits each, lowest first
    constexpr u64 ten19 = 10000000000000000000ull;
    while (!t.zero())
      chunks.push_back(t.div_small(ten19));
    if (chunks.empty())
      return;
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(chunks.back()));
    out.append(buf, std::size_t(n));
    for (std::size_t i = chunks.size() - 1; i-- > 0;) {
      n = std::snprintf(buf, sizeof buf, "%019llu", static_cast<unsigned long long>(chunks[i]));
      out.append(buf, std::size_t(n));
    }
  }
};

// ---------------------------------------------------------------------------
// Target formats.

struct Format {
  int precision; // significant bits, the leading one included
  int emin;      // exponent of the smallest normal value (1.0 * 2^emin)
  int emax;      // exponent of the largest finite values
  int max_digits; // significant digits that can decide a rounding (with margin)
};

constexpr Format float_format{24, -126, 127, 800};
constexpr Format double_format{53, -1022, 1023, 800};
constexpr Format extended_format{64, -16382, 16383, 12000};

// A rounded result: sig * 2^exp2 with sig below 2^precision; infinite when
// the value is too large.
struct Rounded {
  u64 sig = 0;
  int exp2 = 0;
  bool infinite = false;
  bool operator==(const Rounded &o) const { return sig == o.sig && exp2 == o.exp2 && infinite == o.infinite; }
  bool operator!=(const Rounded &o) const { return !(*this == o); }
};

// Rounds z * 2^e to the format, nearest, ties to even.
Rounded round_to(const U256 &z, int e, const Format &f) {
  Rounded r;
  const int length = bit_length(z);
  if (length == 0)
    return r;
  const int top = length - 1 + e; // z * 2^e lies in [2^top, 2^(top + 1))
  if (top > f.emax) {
    r.infinite = true;
    return r;
  }
  int keep = top >= f.emin ? f.precision : f.precision - (f.emin - top);
  const int subnormal_exp2 = f.emin - f.precision + 1;
  if (keep <= 0) {
    // Below half the smallest subnormal, or from half of it up to it.
    r.exp2 = subnormal_exp2;
    if (keep == 0 && any_below(z, length - 1))
      r.sig = 1;
    return r;
  }
  const int drop = length - keep;
  u64 sig;
  if (drop > 0) {
    sig = shift_right_64(z, drop);
    if (keep < 64)
      sig &= (u64(1) << keep) - 1;
    const bool half = test_bit(z, drop - 1);
    const bool sticky = any_below(z, drop - 1);
    if (half && (sticky || (sig & 1))) {
      ++sig;
      if (keep < 64 ? sig >> keep : sig == 0) {
        // Carried into a new bit.
        if (keep == f.precision) {
          sig = u64(1) << (keep - 1);
          if (top + 1 > f.emax) {
            r.infinite = true;
            return r;
          }
          r.sig = sig;
          r.exp2 = top + 1 - keep + 1;
          return r;
        }
        // A subnormal that became the smallest normal (or gained a bit).
      }
    }
  } else {
    sig = z.w[0] << -drop;
  }
  r.sig = sig;
  r.exp2 = top - keep + 1;
  return r;
}

// The neighbours of a rounded value.
Rounded next_up(Rounded r, const Format &f) {
  const int subnormal_exp2 = f.emin - f.precision + 1;
  if (r.sig == 0) {
    r.exp2 = subnormal_exp2;
    r.sig = 1;
    return r;
  }
  ++r.sig;
  const u64 limit = f.precision == 64 ? 0 : u64(1) << f.precision;
  if (r.sig == limit) {
    r.sig = u64(1) << (f.precision - 1);
    ++r.exp2;
    if (r.exp2 + f.precision - 1 > f.emax)
      r.infinite = true;
  }
  return r;
}

Rounded next_down(Rounded r, const Format &f) {
  const int subnormal_exp2 = f.emin - f.precision + 1;
  if (r.sig == u64(1) << (f.precision - 1) && r.exp2 > subnormal_exp2) {
    r.sig = f.precision == 64 ? ~u64(0) : (u64(1) << f.precision) - 1;
    --r.exp2;
    return r;
  }
  --r.sig;
  return r;
}

// The decimal number's digits as an integer times 10^exp10; beyond
// max_digits significant digits the rest only counts as "more".
void exact_decimal(const ExactDecimal::Number &n, int max_digits, BigInt &value, std::int64_t &exp10) {
  std::int64_t fraction_digits = 0;
  bool point = false;
  int taken = 0;
  bool more = false;
  u64 chunk = 0;
  int chunk_digits = 0;
  std::int64_t dropped_integer_digits = 0;
  std::int64_t trailing_zeros = 0; // of the taken digits, not yet multiplied in
  static const u64 pow10[20] = {1ull,
                                10ull,
                                100ull,
                                1000ull,
                                10000ull,
                                100000ull,
                                1000000ull,
                                10000000ull,
                                100000000ull,
                                1000000000ull,
                                10000000000ull,
                                100000000000ull,
                                1000000000000ull,
                                10000000000000ull,
                                100000000000000ull,
                                1000000000000000ull,
                                10000000000000000ull,
                                100000000000000000ull,
                                1000000000000000000ull,
                                10000000000000000000ull};
  auto push_digit = [&](unsigned d) {
    chunk = chunk * 10 + d;
    if (++chunk_digits == 19) {
      value.mul_small(pow10[19]);
      value.add_small(chunk);
      chunk = 0;
      chunk_digits = 0;
    }
  };
  for (const char *p = n.mantissa_begin; p != n.mantissa_end; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    const unsigned d = unsigned(*p - '0');
    if (taken == 0 && d == 0) {
      if (point)
        ++fraction_digits;
      continue;
    }
    if (taken < max_digits) {
      if (d == 0) {
        ++trailing_zeros;
      } else {
        for (; trailing_zeros > 0; --trailing_zeros)
          push_digit(0);
        push_digit(d);
      }
      ++taken;
      if (point)
        ++fraction_digits;
    } else {
      if (d)
        more = true;
      if (!point)
        ++dropped_integer_digits;
    }
  }
  if (chunk_digits) {
    value.mul_small(pow10[chunk_digits]);
    value.add_small(chunk);
  }
  exp10 = n.exponent - fraction_digits + dropped_integer_digits + trailing_zeros;
  if (more) {
    // One more digit, a one, right after the last digit taken, stands for
    // everything left out: the zeros among the taken digits come first.
    value.mul_pow5(trailing_zeros + 1);
    value.shift_left(trailing_zeros + 1);
    value.add_small(1);
    exp10 -= trailing_zeros + 1;
  }
}

// Compares the decimal value * 10^exp10 with (2 * sig + 1) * 2^(exp2 - 1),
// the point half-way between sig * 2^exp2 and the next value up.
int compare_half(const BigInt &digits, std::int64_t exp10, const Rounded &r) {
  BigInt left = digits;
  BigInt right(r.sig);
  right.shift_left(1);
  right.add_small(1);
  const std::int64_t left2 = exp10, right2 = r.exp2 - 1;
  if (exp10 >= 0)
    left.mul_pow5(exp10);
  else
    right.mul_pow5(-exp10);
  const std::int64_t low = std::min(left2, right2);
  left.shift_left(left2 - low);
  right.shift_left(right2 - low);
  return BigInt::compare(left, right);
}

// The correctly rounded value, starting from a candidate near it: steps to
// a neighbour while the decimal value lies beyond the half-way point to it.
Rounded settle(const ExactDecimal::Number &n, Rounded c, const Format &f) {
  BigInt digits;
  std::int64_t exp10;
  exact_decimal(n, f.max_digits, digits, exp10);
  if (digits.zero())
    return Rounded();
  if (c.infinite) {
    c.infinite = false;
    c.sig = f.precision == 64 ? ~u64(0) : (u64(1) << f.precision) - 1;
    c.exp2 = f.emax - f.precision + 1;
  }
  for (;;) {
    int cmp = compare_half(digits, exp10, c);
    if (cmp > 0 || (cmp == 0 && (c.sig & 1))) {
      c = next_up(c, f);
      if (c.infinite)
        return c;
      continue;
    }
    if (c.sig == 0)
      return c;
    const Rounded down = next_down(c, f);
    cmp = compare_half(digits, exp10, down);
    if (cmp < 0 || (cmp == 0 && (c.sig & 1))) {
      c = down;
      continue;
    }
    return c;
  }
}

int decimal_length(u64 v) {
  int n = 1;
  while (v >= 10 && n < 20) {
    v /= 10;
    ++n;
  }
  return n;
}

// A candidate near head * 10^q from extended arithmetic, for values outside
// the power table.
Rounded candidate(const ExactDecimal::Number &n, const Format &f) {
  long double x = static_cast<long double>(n.head);
  std::int64_t q = n.head_exponent;
  // Split the power so that neither half overflows on its own.
  long double a = std::pow(10.0L, static_cast<long double>(q / 2));
  long double b = std::pow(10.0L, static_cast<long double>(q - q / 2));
  x = x * a * b;
  Rounded r;
  if (!(x == x) || x == 0) {
    r.exp2 = f.emin - f.precision + 1;
    return r;
  }
  if (x > LDBL_MAX) {
    r.infinite = true;
    return r;
  }
  int e2;
  long double m = std::frexp(x, &e2); // x = m * 2^e2, m in [0.5, 1)
  U256 z;
  z.w[0] = static_cast<u64>(std::ldexp(m, 64));
  return round_to(z, e2 - 64, f);
}

Rounded convert(const ExactDecimal::Number &n, const Format &f) {
  Rounded zero;
  zero.exp2 = f.emin - f.precision + 1;
  if (n.head == 0)
    return zero;
  const std::int64_t q = n.head_exponent;
  const std::int64_t magnitude = q + decimal_length(n.head);
  // Far outside the format: 10^(magnitude - 1) <= value < 10^magnitude.
  const double log2_10 = 3.321928094887362;
  if (double(magnitude - 1) * log2_10 > f.emax + 2) {
    Rounded r;
    r.infinite = true;
    return r;
  }
  if (double(magnitude) * log2_10 < f.emin - f.precision - 2)
    return zero;
  if (q < table_min || q > table_max)
    return settle(n, candidate(n, f), f);
  const Power &p = PowerTable::instance().get(int(q));
  const int lz = __builtin_clzll(n.head);
  const u64 w = n.head << lz;
  const U256 lo = mul_64_128(w, p.hi, p.lo);
  const int e = p.exp2 - lz;
  Rounded a = round_to(lo, e, f);
  if (p.exact && !n.truncated)
    return a;
  // The true value lies below (w + 2^lz) * (m + 2) * 2^e, the first term
  // only when digits were left out, the second only when the power is not
  // exact.
  U256 hi = lo;
  if (!p.exact)
    add(hi, mul_64_128(w, 0, 2));
  if (n.truncated) {
    add(hi, mul_64_128(u64(1) << lz, p.hi, p.lo));
    if (!p.exact)
      add(hi, mul_64_128(u64(1) << lz, 0, 2));
  }
  Rounded b = round_to(hi, e, f);
  if (a == b)
    return a;
  return settle(n, a, f);
}

} // namespace

float ExactDecimal::to_float(const Number &n) {
  // Both factors exact and the product rounded once.
  if (!n.truncated && n.head <= (u64(1) << 24) && n.head_exponent >= -10 && n.head_exponent <= 10) {
    static const float p[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const float x = static_cast<float>(n.head);
    return n.head_exponent >= 0 ? x * p[n.head_exponent] : x / p[-n.head_exponent];
  }
  const Rounded r = convert(n, float_format);
  if (r.infinite)
    return HUGE_VALF;
  std::uint32_t bits;
  if (r.sig >> 23)
    bits = std::uint32_t(r.exp2 + 23 + 127) << 23 | (std::uint32_t(r.sig) & 0x7FFFFF);
  else
    bits = std::uint32_t(r.sig);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double ExactDecimal::to_double(const Number &n) {
  if (!n.truncated && n.head <= (u64(1) << 53) && n.head_exponent >= -22 && n.head_exponent <= 22) {
    static const double p[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double x = static_cast<double>(n.head);
    return n.head_exponent >= 0 ? x * p[n.head_exponent] : x / p[-n.head_exponent];
  }
  const Rounded r = convert(n, double_format);
  if (r.infinite)
    return HUGE_VAL;
  u64 bits;
  if (r.sig >> 52)
    bits = u64(r.exp2 + 52 + 1023) << 52 | (r.sig & ((u64(1) << 52) - 1));
  else
    bits = r.sig;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

long double ExactDecimal::to_long_double(const Number &n) {
  if (!n.truncated && n.head_exponent >= -27 && n.head_exponent <= 27) {
    // 10^27 is exact in the extended format, so is every head.
    long double p = 1;
    for (std::int64_t i = 0; i < (n.head_exponent < 0 ? -n.head_exponent : n.head_exponent); ++i)
      p *= 10;
    const long double x = static_cast<long double>(n.head);
    return n.head_exponent >= 0 ? x * p : x / p;
  }
  const Rounded r = convert(n, extended_format);
  if (r.infinite)
    return HUGE_VALL;
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &r.sig, 8);
  unsigned biased = (r.sig >> 63) ? unsigned(r.exp2 + 63 + 16383) : 0;
  bytes[8] = static_cast<unsigned char>(biased & 0xFF);
  bytes[9] = static_cast<unsigned char>(biased >> 8);
  long double v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// ---------------------------------------------------------------------------
// Writing.

namespace {

// s = m * 2^q with the top bit of m set.
void decompose(long double s, u64 &m, int &q) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &s, sizeof bytes);
  std::memcpy(&m, bytes, sizeof m);
  const int biased = (bytes[8] | bytes[9] << 8) & 0x7FFF;
  q = (biased == 0 ? 1 : biased) - 16383 - 63;
  const int lz = __builtin_clzll(m);
  m <<= lz;
  q -= lz;
}

void set_small(ExactDecimal::Digits &out, u128 v, std::int64_t zeros = 0) {
  char buf[48];
  char *p = buf + sizeof buf;
  if (!(v >> 64)) {
    // The common case, in 64-bit divisions by a constant, two digits a step.
    static const char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                "8081828384858687888990919293949596979899";
    u64 x = u64(v);
    while (x >= 100) {
      const unsigned r = unsigned(x % 100);
      x /= 100;
      p -= 2;
      std::memcpy(p, pairs + 2 * r, 2);
    }
    if (x >= 10) {
      p -= 2;
      std::memcpy(p, pairs + 2 * x, 2);
    } else if (x) {
      *--p = char('0' + x);
    }
    v = 0;
  }
  while (v) {
    // Two steps of 19 digits at most keep the divisions in 64 bits.
    u64 low = u64(v % 10000000000000000000ull);
    v /= 10000000000000000000ull;
    for (int i = 0; i < 19 && (low || v); ++i) {
      *--p = char('0' + low % 10);
      low /= 10;
    }
  }
  const std::size_t size = std::size_t(buf + sizeof buf - p);
  if (size && size + std::size_t(zeros) > sizeof out.small) {
    out.large.assign(p, size);
    out.large.append(std::size_t(zeros), '0');
    out.data = out.large.data();
    out.size = out.large.size();
    return;
  }
  std::memcpy(out.small, p, size);
  if (size)
    std::memset(out.small + size, '0', std::size_t(zeros));
  out.data = out.small;
  out.size = size ? size + std::size_t(zeros) : 0;
}

void set_string(ExactDecimal::Digits &out, std::string &&s) {
  if (s.size() <= sizeof out.small) {
    std::memcpy(out.small, s.data(), s.size());
    out.data = out.small;
    out.size = s.size();
  } else {
    out.large = std::move(s);
    out.data = out.large.data();
    out.size = out.large.size();
  }
}

// Fast: floor(m * 2^q * 10^k) and the same plus one half, for the lowest and
// highest value the error bound allows. False when they cannot be had in 64
// bits.
struct Bounds {
  u128 floor_lo, floor_hi, round_lo, round_hi;
};

bool fast_bounds(u64 m, int q, std::int64_t k, Bounds &b) {
  if (k < table_min || k > table_max)
    return false;
  const Power &p = PowerTable::instance().get(int(k));
  const U256 lo = mul_64_128(m, p.hi, p.lo);
  const int e = q + p.exp2;
  if (e >= 0)
    return false;
  const int sh = -e;
  U256 hi = lo;
  if (!p.exact)
    add(hi, mul_64_128(m, 0, 2));
  if (bit_length(hi) - sh > 126)
    return false;
  b.floor_lo = shift_right_128(lo, sh);
  b.floor_hi = shift_right_128(hi, sh);
  // Rounding half up is the floor plus the first bit below the point.
  b.round_lo = b.floor_lo + test_bit(lo, sh - 1);
  b.round_hi = b.floor_hi + test_bit(hi, sh - 1);
  return true;
}

// Exact: floor(m * 2^q * 10^k) and whether the rest is at least one half.
void exact_scaled(u64 m, int q, std::int64_t k, BigInt &t, bool &round_up) {
  const std::int64_t two = q + k;
  t = BigInt(m);
  round_up = false;
  if (k >= 0) {
    t.mul_pow5(k);
    if (two >= 0) {
      t.shift_left(two);
      return;
    }
    round_up = t.bit(-two - 1);
    t.shift_right(-two);
    return;
  }
  // Dividing by 5^-k (and by 2^-two when two < 0): nested floors.
  BigInt num = t;
  if (two >= 0)
    num.shift_left(two);
  BigInt quotient = num;
  if (two < 0)
    quotient.shift_right(-two);
  quotient.div_pow5(-k);
  // Half or more left: 2 * num >= (2 * quotient + 1) * 5^-k * 2^-two.
  BigInt back = quotient;
  back.shift_left(1);
  back.add_small(1);
  back.mul_pow5(-k);
  if (two < 0)
    back.shift_left(-two);
  num.shift_left(1);
  round_up = BigInt::compare(num, back) >= 0;
  t = std::move(quotient);
}

// Digits of exact round(m * 2^q * 10^k); the digits past the exact end of
// the value are zeros and are appended without arithmetic.
std::string exact_digits(u64 m, int q, std::int64_t k, std::int64_t &floor_length) {
  std::int64_t zeros = 0;
  const std::int64_t exact_end = q < 0 ? -std::int64_t(q) : 0;
  if (k > exact_end) {
    zeros = k - exact_end;
    k = exact_end;
  }
  BigInt t;
  bool round_up;
  exact_scaled(m, q, k, t, round_up);
  std::string floor_text;
  t.append_decimal(floor_text);
  floor_length = std::int64_t(floor_text.size()) + (t.zero() ? 0 : zeros);
  if (round_up)
    t.add_small(1);
  std::string text;
  t.append_decimal(text);
  if (!text.empty())
    text.append(std::size_t(zeros), '0');
  return text;
}

} // namespace

void ExactDecimal::scaled(long double s, std::int64_t k, Digits &out) {
  u64 m;
  int q;
  decompose(s, m, q);
  if (q >= 0 && q <= 64 && k >= 0) {
    // An integer below 2^128: its digits, then zeros.
    set_small(out, u128(m) << q, k);
    return;
  }
  Bounds b;
  if (fast_bounds(m, q, k, b) && b.round_lo == b.round_hi) {
    set_small(out, b.round_lo);
    return;
  }
  std::int64_t floor_length;
  set_string(out, exact_digits(m, q, k, floor_length));
}

void ExactDecimal::significant(long double s, std::int64_t count, std::int64_t &f, Digits &out) {
  u64 m;
  int q;
  decompose(s, m, q);
  const int top = q + 63;
  f = static_cast<std::int64_t>(std::floor(top * 0.30102999566398120));
  // Up to 37 digits the bounds fit 126 bits.
  if (count <= 37) {
    u128 low = 1;
    for (std::int64_t i = 1; i < count; ++i)
      low *= 10;
    const u128 high = low * 10;
    for (int attempt = 0; attempt < 3; ++attempt) {
      Bounds b;
      if (!fast_bounds(m, q, count - 1 - f, b))
        break;
      if (b.floor_hi < low) {
        --f;
        continue;
      }
      if (b.floor_lo >= high) {
        ++f;
        continue;
      }
      if (b.floor_lo >= low && b.floor_hi < high && b.round_lo == b.round_hi) {
        set_small(out, b.round_lo);
        return;
      }
      break;
    }
  }
  for (;;) {
    std::int64_t floor_length;
    std::string text = exact_digits(m, q, count - 1 - f, floor_length);
    if (floor_length > count) {
      ++f;
      continue;
    }
    if (floor_length < count) {
      --f;
      continue;
    }
    set_string(out, std::move(text));
    return;
  }
}

} // namespace Kvt
