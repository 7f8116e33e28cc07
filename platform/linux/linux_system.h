#pragma once
// The operating system seen from Linux: the pass-through path (SG_IO) is the one transport.
#include <cstdint>
#include <string>

#include "platform/system.h"

namespace omra {

class LinuxSystem final : public ISystem {
 public:
  bool IsNtFamily() override { return true; }
  std::string SystemDirectory() override { return "/"; }
  void Sleep(std::uint32_t ms) override;
  std::int64_t WallClockSeconds() override;
};

// "Linux 6.1.0-28-amd64 x86_64": the kernel as it names itself (a recording's header).
std::string LinuxSystemName();
// Milliseconds on the monotonic clock (the times of a recording; never set back).
std::uint64_t MonotonicMilliseconds();

}  // namespace omra
