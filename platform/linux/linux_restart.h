#pragma once
// Restarting a Linux machine: the login manager is asked over the system bus, the way a desktop
// asks it, with a time limit on the answer.
#include "platform/linux/login_manager.h"
#include "platform/restart.h"

namespace omra {

class LinuxRestart final : public IRestart {
 public:
  explicit LinuxRestart(LoginManager& manager) : manager_(manager) {}

  // The login manager decides whether this user may restart the machine.
  bool EnableShutdownPrivilege() override { return true; }
  // Reboot, interactive: the login manager may ask the operator to authenticate.
  bool RequestReboot() override { return manager_.Reboot(true) == 0; }

 private:
  LoginManager& manager_;
};

}  // namespace omra
