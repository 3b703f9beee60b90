#include "core/time.h"

namespace Kvt {
namespace Time {

namespace {

// Days from 1601-01-01 to 1970-01-01: 369 years, 89 of them leap years
// (1700, 1800 and 1900 are not).
constexpr std::int64_t EPOCH_DAYS = 369 * 365 + 89;
// The file time of 1970-01-01 00:00:00 in microseconds.
constexpr std::int64_t EPOCH_OFFSET = EPOCH_DAYS * 86400LL * 1000000LL;
static_assert(EPOCH_OFFSET == 11644473600000000LL, "file-time epoch");

} // namespace

TimeStamp filetime_to_timestamp(std::int64_t filetime) {
  return TimeStamp(filetime / 10 - EPOCH_OFFSET);
}

} // namespace Time
} // namespace Kvt
