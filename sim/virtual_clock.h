#pragma once
// The simulator's clock. Nothing in the simulator sleeps for real: every wait, pause and
// device time-out moves this clock forward instead.
#include <cstdint>

namespace omra::sim {

class VirtualClock {
 public:
  std::uint64_t NowMs() const { return now_ms_; }
  void Advance(std::uint64_t ms) { now_ms_ += ms; }

 private:
  std::uint64_t now_ms_ = 0;
};

}  // namespace omra::sim
