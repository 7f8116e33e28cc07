#pragma once
// The single-instance guard on Linux, in two parts that must both be free:
// - a socket bound to a name in the abstract namespace and listening, held until the process
//   ends. The name is one for the whole machine (within its network namespace), whoever runs the
//   program and with whatever environment, as the named mutex is on Windows; the kernel drops it
//   with the process, also after a crash. A second copy connects to it and learns from the
//   socket's peer credentials which process, of which user, holds it.
// - an exclusive lock (flock) on a file in the system's lock folder (/run/lock), which reaches
//   across network namespaces, where the abstract names of one are not seen from another. The
//   kernel drops the lock with the process; the empty file stays. It is opened without following
//   links and must be a plain file; another user may have made it first (the folder is writable
//   by all), which at worst keeps the program from starting, and is then said.
#include <string>

#include "platform/instance_guard.h"

namespace omra {

// /run/lock, or /var/lock where there is no /run/lock; empty when neither exists.
std::string SystemLockFolder();

class LinuxInstanceGuard final : public IInstanceGuard {
 public:
  // `prefix` goes before the socket's name; `lock_folder` holds the lock file (tests use their
  // own of both). No lock file when `lock_folder` is empty.
  explicit LinuxInstanceGuard(std::string prefix = "omraflash/",
                              std::string lock_folder = SystemLockFolder());
  ~LinuxInstanceGuard() override;
  LinuxInstanceGuard(const LinuxInstanceGuard&) = delete;
  LinuxInstanceGuard& operator=(const LinuxInstanceGuard&) = delete;

  // kAlreadyExists when either part is held by another process, or when the lock file is not one
  // this program may use (a link or another kind of file in its place); Refusal() then says why.
  // kFailed when neither part could be made for another reason (the program then runs without
  // the guard).
  GuardResult Acquire(const std::string& name) override;
  // After kAlreadyExists: for the operator, which process of which user holds the guard (or what
  // is in the lock file's place), without the program's name.
  const std::string& Refusal() const { return refusal_; }

  // The abstract socket name a guard name maps to (without the leading zero byte).
  std::string SocketName(const std::string& name) const { return prefix_ + name; }
  // The lock file of a guard name; empty without a lock folder.
  std::string LockPath(const std::string& name) const;

 private:
  GuardResult AcquireSocket(const std::string& name);
  GuardResult AcquireLockFile(const std::string& name);
  void Release();

  std::string prefix_;
  std::string lock_folder_;
  std::string refusal_;
  int socket_ = -1;
  int lock_ = -1;
};

}  // namespace omra
