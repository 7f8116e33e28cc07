#pragma once
// The single-instance guard on Linux: an exclusive lock on a file in the user's runtime folder,
// held until the process ends (the kernel drops it with the process, also after a crash).
#include <string>

#include "platform/instance_guard.h"

namespace omra {

class LinuxInstanceGuard final : public IInstanceGuard {
 public:
  // `runtime_dir` overrides $XDG_RUNTIME_DIR (tests); empty: the environment's, else /tmp.
  explicit LinuxInstanceGuard(std::string runtime_dir = {});
  ~LinuxInstanceGuard() override;
  LinuxInstanceGuard(const LinuxInstanceGuard&) = delete;
  LinuxInstanceGuard& operator=(const LinuxInstanceGuard&) = delete;

  GuardResult Acquire(const std::string& name) override;
  // The lock file a name maps to.
  std::string LockPath(const std::string& name) const;

 private:
  std::string runtime_dir_;
  int fd_ = -1;
};

}  // namespace omra
