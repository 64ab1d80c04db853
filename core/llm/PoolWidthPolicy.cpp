// How many of the worker pool's threads take part in its runs, judged from what the runs measured.
#include "core/llm/PoolWidthPolicy.hpp"

#include <algorithm>

namespace lv {

namespace {

// The threads' worth of work a batch got done: a tail spent waiting for one descheduled chunk is
// lost to every thread, time off the CPU to the thread that held the work.
double usefulWidth(unsigned width, double lostShare) { return width * (1.0 - lostShare); }

double ratio(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? std::clamp(static_cast<double>(part) / static_cast<double>(whole), 0.0, 1.0) : 0.0;
}

} // namespace

PoolWidthPolicy::PoolWidthPolicy(unsigned fullWidth)
    : full_(std::max(1u, fullWidth)), floor_((full_ + 1) / 2), width_(full_) {}

void PoolWidthPolicy::tryWidth(unsigned width, double share) {
  trying_ = true;
  triedFrom_ = width_;
  triedFromShare_ = share;
  width_ = width;
}

unsigned PoolWidthPolicy::next(const PoolBatch &batch) {
  if (batch.runNanoseconds <= 0 || batch.width != width_)
    return width_;
  // Without busy time measured, the threads count as on their CPU throughout.
  const double onCpu = batch.busyNanoseconds > 0 ? ratio(batch.busyCpuNanoseconds, batch.busyNanoseconds) : 1.0;
  const double share = 1.0 - (1.0 - ratio(batch.tailNanoseconds, batch.runNanoseconds)) * onCpu;
  if (trying_) {
    trying_ = false;
    const bool up = width_ > triedFrom_;
    sinceChange_ = 0;
    haveShare_ = true;
    if (usefulWidth(width_, share) > kGain * usefulWidth(triedFrom_, triedFromShare_)) {
      share_ = share;
      upWait_ = kFirstWait;
      if (!up)
        downWait_ = 0;
      return width_;
    }
    if (up)
      upWait_ = std::min(upWait_ * 2, kLongestWait);
    else
      downWait_ = std::clamp(downWait_ * 2, kFirstWait, kLongestWait);
    width_ = triedFrom_;
    share_ = triedFromShare_;
    return width_;
  }
  share_ = haveShare_ ? (share_ + share) / 2 : share;
  haveShare_ = true;
  ++sinceChange_;
  if (share_ <= kStragglerShare) {
    // Calm again: the next stragglers are a new situation, worth a step down at once.
    downWait_ = 0;
    if (width_ < full_ && sinceChange_ >= upWait_)
      tryWidth(width_ + 1, share_);
    return width_;
  }
  if (width_ > floor_ && sinceChange_ >= downWait_)
    tryWidth(width_ - 1, share_);
  else if (width_ < full_ && sinceChange_ >= upWait_)
    tryWidth(width_ + 1, share_);
  return width_;
}

} // namespace lv
