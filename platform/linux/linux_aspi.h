#pragma once
// ASPI does not exist on Linux: the library never loads and there are no completion events.
// The program never takes the ASPI path there (LinuxSystem reports the pass-through family).
#include "platform/aspi.h"

namespace omra {

class LinuxAspi final : public IAspi {
 public:
  std::unique_ptr<IAspiModule> LoadAspiLibrary(const std::string& full_path) override;
  SysHandle CreateCompletionEvent() override { return kNoHandle; }
  WaitResult WaitForSingleObject(SysHandle event, std::uint32_t timeout_ms) override;
  void CloseEvent(SysHandle event) override;
};

}  // namespace omra
