/*
 * now reads the steady clock in microseconds, and sleep waits only for positive spans. Lead keeps
 * a ring of the last FRAMES costs and recomputes their median on each add. Costs keeps one ring
 * per content in a vector indexed by content number and grown on demand. A seed leaves a single
 * cost marked seed_only, which get scales by SEED_ROOM until the content's first add discards it.
 */
#include "demo/frameclock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace FrameClock {

const double Costs::SEED_ROOM = 2;

Kvt::Time::TimeStamp now() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  // One second past the clock's own epoch, so that no reading is zero.
  return Kvt::Time::TimeStamp(std::chrono::duration_cast<std::chrono::microseconds>(since).count() + 1000000);
}

void sleep(const Kvt::Time::TimeDelta &d) {
  // A zero or negative span returns without a call.
  if (d > Kvt::Time::zero)
    std::this_thread::sleep_for(std::chrono::microseconds(d.raw()));
}

void Lead::add(const Kvt::Time::TimeDelta &cost) {
  costs[next] = cost < Kvt::Time::zero ? Kvt::Time::zero : cost;
  next = (next + 1) % FRAMES;
  Kvt::Time::TimeDelta sorted[FRAMES];
  std::copy(costs, costs + FRAMES, sorted);
  // Costs 8, 40 and 9 with two slots untimed sort as 0, 0, 8, 9, 40, giving 8.
  std::nth_element(sorted, sorted + FRAMES / 2, sorted + FRAMES);
  median = sorted[FRAMES / 2];
}

void Costs::seed(unsigned content, const Kvt::Time::TimeDelta &cost) {
  // Growing fills the new indices with empty entries of count 0.
  if (known.size() <= content)
    known.resize(content + 1);
  Known &k = known[content];
  k = Known();
  k.costs[0] = cost < Kvt::Time::zero ? Kvt::Time::zero : cost;
  k.count = 1;
  k.next = 1 % FRAMES;
  k.seed_only = true;
  k.seeded = true;
}

void Costs::add(unsigned content, const Kvt::Time::TimeDelta &cost) {
  if (known.size() <= content)
    known.resize(content + 1);
  Known &k = known[content];
  if (k.seed_only) {
    // The first frame of a content known before: what was known gives way.
    k.seed_only = false;
    // The seed in slot 0 is overwritten by this frame and no longer counted.
    k.count = 0;
    k.next = 0;
  }
  k.costs[k.next] = cost < Kvt::Time::zero ? Kvt::Time::zero : cost;
  k.next = (k.next + 1) % FRAMES;
  if (k.count < FRAMES)
    ++k.count;
}

bool Costs::get_timed(unsigned content, Kvt::Time::TimeDelta &cost) const {
  if (content >= known.size())
    return false;
  const Known &k = known[content];
  // Seeded stays true after the first add, so a seeded content is known from its first timed
  // frame, while an unseeded one needs two.
  if (!k.count || (k.count == 1 && !k.seeded))
    return false;
  // The ring holds the last `count` costs in its first slots until it is
  // full.
  cost = *std::max_element(k.costs, k.costs + k.count);
  return true;
}

bool Costs::get(unsigned content, Kvt::Time::TimeDelta &cost) const {
  if (!get_timed(content, cost))
    return false;
  // A seed of 10 ms is foreseen as 20 ms here, while get_timed still gives 10 ms.
  if (known[content].seed_only)
    cost = Kvt::Time::TimeDelta(static_cast<std::int64_t>(static_cast<double>(cost.raw()) * SEED_ROOM));
  return true;
}

Kvt::Time::TimeDelta Costs::get_timed_or(unsigned content, const Kvt::Time::TimeDelta &fallback) const {
  Kvt::Time::TimeDelta cost = fallback;
  // On false, get_timed leaves cost alone, so the fallback is returned.
  get_timed(content, cost);
  return cost;
}

Kvt::Time::TimeDelta Costs::get_or(unsigned content, const Kvt::Time::TimeDelta &fallback) const {
  Kvt::Time::TimeDelta cost = fallback;
  get(content, cost);
  return cost;
}

} // namespace FrameClock
