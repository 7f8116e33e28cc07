#pragma once
// The operating system seen from Linux: the pass-through path (SG_IO) is the one transport.
#include "platform/system.h"

namespace omra {

class LinuxSystem final : public ISystem {
 public:
  bool IsNtFamily() override { return true; }
  std::string SystemDirectory() override { return "/"; }
  void Sleep(std::uint32_t ms) override;
  std::int64_t WallClockSeconds() override;
};

}  // namespace omra
