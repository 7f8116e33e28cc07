#pragma once
// Restarting the machine after a flash.

namespace omra {

class IRestart {
 public:
  virtual ~IRestart() = default;
  // Enables the shutdown privilege of the process token ("SeShutdownPrivilege"). False when the
  // system refuses or has no tokens; the restart is asked for all the same.
  virtual bool EnableShutdownPrivilege() = 0;
  // ExitWindowsEx(EWX_REBOOT, 0): asks for a normal restart, not forced. Returns once the restart
  // has been started (true) or was refused (false).
  virtual bool RequestReboot() = 0;
};

}  // namespace omra
