#pragma once
// Restarting Windows: the shutdown privilege enabled on the process token, then
// ExitWindowsEx(EWX_REBOOT, 0).
#include "platform/restart.h"
#include "platform/win32/win32_api.h"

namespace omra {

class Win32Restart final : public IRestart {
 public:
  explicit Win32Restart(const Win32Api& api) : api_(api) {}

  bool EnableShutdownPrivilege() override;
  bool RequestReboot() override;

 private:
  const Win32Api& api_;
};

}  // namespace omra
