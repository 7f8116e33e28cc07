#pragma once
// The single-instance guard on Linux: a socket bound to a name in the abstract namespace, held
// until the process ends. The name is one for the whole machine, whoever runs the program and
// with whatever environment, as the named mutex is on Windows; the kernel drops it with the
// process, also after a crash, and no file is left behind.
#include <string>

#include "platform/instance_guard.h"

namespace omra {

class LinuxInstanceGuard final : public IInstanceGuard {
 public:
  // `prefix` goes before the guard's name (tests use their own).
  explicit LinuxInstanceGuard(std::string prefix = "omraflash/");
  ~LinuxInstanceGuard() override;
  LinuxInstanceGuard(const LinuxInstanceGuard&) = delete;
  LinuxInstanceGuard& operator=(const LinuxInstanceGuard&) = delete;

  GuardResult Acquire(const std::string& name) override;
  // The abstract socket name a guard name maps to (without the leading zero byte).
  std::string SocketName(const std::string& name) const { return prefix_ + name; }

 private:
  std::string prefix_;
  int fd_ = -1;
};

}  // namespace omra
