// How many of the worker pool's threads take part in its runs, judged from what the runs measured.
#pragma once

#include <cstdint>

namespace lv {

// What the pool measured over one batch of runs at one width.
struct PoolBatch {
  unsigned width = 1;
  std::int64_t runs = 0;
  std::int64_t runNanoseconds = 0;   // from publishing each run to the end of its last chunk
  std::int64_t tailNanoseconds = 0;  // from each run's last claim to the end of its last chunk
  // The threads' time from their first claim to the end of their last chunk in each run, on the
  // clock and on their CPU: the difference is time the system had them off their CPU with work.
  std::int64_t busyNanoseconds = 0;
  std::int64_t busyCpuNanoseconds = 0;
};

// A thread that shares its CPU with another process is sometimes taken off inside a chunk: its
// chunk waits, and when it was among the last, so does the whole run. The policy counts both losses,
// the tail's share of the run time and the share of the threads' busy time spent off their CPU, as
// lost = 1 - (1 - tail share) * (1 - off-CPU share), estimates the useful width of a batch as
// width * (1 - lost) and moves the width one step at a time, keeping a step only when the next
// batch's useful width beats the one before it by kGain (less is within the noise of one batch):
// - a step down is tried when the lost share (smoothed over batches) passes kStragglerShare;
// - below full width a step up is tried every few batches, so the pool returns to full width when
//   the other process ends; each failed try doubles the wait before the next of its kind.
// The width stays between half the full width (rounded up) and the full width.
class PoolWidthPolicy {
public:
  static constexpr double kStragglerShare = 0.2;
  static constexpr double kGain = 1.02;
  static constexpr unsigned kFirstWait = 4;     // batches before the first step up, or after a failed step down
  static constexpr unsigned kLongestWait = 64;  // the wait doubles up to this

  explicit PoolWidthPolicy(unsigned fullWidth);

  unsigned width() const { return width_; }
  unsigned fullWidth() const { return full_; }
  unsigned floorWidth() const { return floor_; }

  // Takes the measurements of the batch just run and returns the width for the next one. A batch
  // with no run time, or run at another width than the policy's, changes nothing.
  unsigned next(const PoolBatch &batch);

private:
  void tryWidth(unsigned width, double share);

  unsigned full_;
  unsigned floor_;
  unsigned width_;
  double share_ = 0;       // smoothed lost share at the current width
  bool haveShare_ = false;
  bool trying_ = false;    // the last batch ran at a width under trial
  unsigned triedFrom_ = 0;
  double triedFromShare_ = 0;
  unsigned sinceChange_ = 0;  // batches at the current width
  unsigned upWait_ = kFirstWait;
  unsigned downWait_ = 0;
};

} // namespace lv
