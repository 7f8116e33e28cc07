#pragma once
// Restarting a Linux machine: the login manager is asked over the system bus, the way a desktop
// asks it. The request runs a fixed program with a fixed argument vector, never a shell.
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/restart.h"

namespace omra {

// The program and the whole argument vector of the reboot request.
inline constexpr std::array<const char*, 9> kRebootCommand = {
    "/usr/bin/busctl",
    "call",
    "org.freedesktop.login1",
    "/org/freedesktop/login1",
    "org.freedesktop.login1.Manager",
    "Reboot",
    "b",
    "true",
    nullptr,
};

// Runs argv[0] with the argument vector argv and returns its exit status, or -1 when it could
// not be started or did not exit normally.
using CommandRunner = std::function<int(const std::vector<std::string>& argv)>;

// fork + execv + waitpid.
int RunCommand(const std::vector<std::string>& argv);

class LinuxRestart final : public IRestart {
 public:
  LinuxRestart() : LinuxRestart(RunCommand) {}
  explicit LinuxRestart(CommandRunner runner) : runner_(std::move(runner)) {}

  // The login manager decides whether this user may restart the machine.
  bool EnableShutdownPrivilege() override { return true; }
  bool RequestReboot() override;

 private:
  CommandRunner runner_;
};

}  // namespace omra
