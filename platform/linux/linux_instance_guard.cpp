#include "platform/linux/linux_instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace omra {

namespace {

// Only letters, digits, '-' and '_' of a guard name reach the file name.
std::string SafeName(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    out += plain ? c : '_';
  }
  return out;
}

}  // namespace

LinuxInstanceGuard::LinuxInstanceGuard(std::string runtime_dir)
    : runtime_dir_(std::move(runtime_dir)) {}

LinuxInstanceGuard::~LinuxInstanceGuard() {
  if (fd_ >= 0) ::close(fd_);
}

std::string LinuxInstanceGuard::LockPath(const std::string& name) const {
  std::string dir = runtime_dir_;
  if (dir.empty()) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/') dir = xdg;
  }
  if (!dir.empty()) return dir + "/omraflash-" + SafeName(name) + ".lock";
  // /tmp is shared by every user: the uid keeps one user's lock from blocking another's.
  return "/tmp/omraflash-" + SafeName(name) + "-" + std::to_string(::getuid()) + ".lock";
}

GuardResult LinuxInstanceGuard::Acquire(const std::string& name) {
  if (fd_ >= 0) return GuardResult::kCreated;
  const std::string path = LockPath(name);
  // O_NOFOLLOW: a symlink planted at the path is not followed to someone else's file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return GuardResult::kFailed;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
    ::close(fd);
    return GuardResult::kFailed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? GuardResult::kAlreadyExists : GuardResult::kFailed;
  }
  fd_ = fd;
  return GuardResult::kCreated;
}

}  // namespace omra
