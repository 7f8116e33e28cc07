#include "platform/linux/linux_instance_guard.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace omra {

namespace {

std::string UserName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::array<char, 4096> buffer{};
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

// "user nobody, not this program's user (root)" or "user root".
std::string UserText(uid_t uid) {
  const uid_t self = ::geteuid();
  std::string text = "user " + UserName(uid);
  if (uid != self) text += ", another user than this program's (" + UserName(self) + ")";
  return text;
}

// The process that holds the lock on the file `info` describes, from the kernel's list of locks;
// 0 when it is not listed or not visible from here (another process namespace).
pid_t LockHolder(const struct stat& info) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5678 0 EOF"; waiters are marked "->".
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, where;
    fields >> number >> kind;
    if (kind != "FLOCK") continue;
    fields >> advisory >> access >> pid >> where;
    unsigned major_number = 0, minor_number = 0;
    unsigned long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%lu", &major_number, &minor_number, &inode) != 3) {
      continue;
    }
    if (major_number == ::major(info.st_dev) && minor_number == ::minor(info.st_dev) &&
        inode == info.st_ino) {
      return static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
    }
  }
  return 0;
}

// "process 1234 of user root", from what this machine shows of the process.
std::string ProcessText(pid_t pid) {
  if (pid <= 0) return "a process not visible from here (in another container, say)";
  struct stat info {};
  const std::string text = "process " + std::to_string(pid);
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0) return text;
  return text + " of " + UserText(info.st_uid);
}

std::string OwnerText(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return " (made by " + UserText(info.st_uid) + ")";
}

}  // namespace

std::string SystemLockFolder() {
  for (const char* folder : {"/run/lock", "/var/lock"}) {
    struct stat info {};
    if (::stat(folder, &info) == 0 && S_ISDIR(info.st_mode)) return folder;
  }
  return {};
}

LinuxInstanceGuard::LinuxInstanceGuard(std::string prefix, std::string lock_folder)
    : prefix_(std::move(prefix)), lock_folder_(std::move(lock_folder)) {}

LinuxInstanceGuard::~LinuxInstanceGuard() {
  Release();
}

void LinuxInstanceGuard::Release() {
  if (socket_ >= 0) ::close(socket_);
  if (lock_ >= 0) ::close(lock_);
  socket_ = -1;
  lock_ = -1;
}

std::string LinuxInstanceGuard::LockPath(const std::string& name) const {
  if (lock_folder_.empty()) return {};
  return lock_folder_ + "/omraflash-" + name + ".lock";
}

GuardResult LinuxInstanceGuard::Acquire(const std::string& name) {
  if (socket_ >= 0 || lock_ >= 0) return GuardResult::kCreated;
  refusal_.clear();
  // The leading zero byte puts the socket's name in the abstract namespace; it must fit behind
  // it. The name is also part of a file name.
  sockaddr_un address{};
  if (name.empty() || name.find('/') != std::string::npos ||
      SocketName(name).size() + 1 > sizeof(address.sun_path)) {
    return GuardResult::kFailed;
  }
  const GuardResult socket = AcquireSocket(name);
  if (socket == GuardResult::kAlreadyExists) return socket;
  const GuardResult file = AcquireLockFile(name);
  if (file == GuardResult::kAlreadyExists) {
    Release();
    return file;
  }
  return socket == GuardResult::kFailed && file == GuardResult::kFailed ? GuardResult::kFailed
                                                                        : GuardResult::kCreated;
}

GuardResult LinuxInstanceGuard::AcquireSocket(const std::string& name) {
  const std::string socket_name = SocketName(name);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, socket_name.data(), socket_name.size());
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socket_name.size());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return GuardResult::kFailed;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    // Listening, so that a second copy can connect and learn who holds the name. Nobody is ever
    // accepted: the kernel keeps the connections waiting and drops them with this process.
    if (::listen(fd, SOMAXCONN) != 0) {
      ::close(fd);
      return GuardResult::kFailed;
    }
    socket_ = fd;
    return GuardResult::kCreated;
  }
  const int error = errno;
  ::close(fd);
  if (error != EADDRINUSE) return GuardResult::kFailed;

  // Held: ask the holder who it is. Non-blocking, so a holder whose queue is full cannot keep
  // this copy waiting.
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ucred peer{};
  socklen_t peer_size = sizeof(peer);
  const bool answered =
      probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
      ::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) == 0 && peer.pid > 0;
  if (probe >= 0) ::close(probe);
  if (answered && peer.uid == ::geteuid()) {
    refusal_ = "another copy is already running: process " + std::to_string(peer.pid) + " of " +
               UserText(peer.uid);
  } else if (answered) {
    refusal_ = "the guard against a second copy is held by process " + std::to_string(peer.pid) +
               " of " + UserText(peer.uid) + ": a copy of that user, or another program in its way";
  } else {
    refusal_ = "the name of the guard against a second copy (@" + socket_name +
               ") is held by a process that does not answer: another copy, or another program in "
               "its way";
  }
  return GuardResult::kAlreadyExists;
}

GuardResult LinuxInstanceGuard::AcquireLockFile(const std::string& name) {
  const std::string path = LockPath(name);
  if (path.empty()) return GuardResult::kFailed;
  // Made here, or else the one that is there; never through a link, and never anything but a
  // plain file. Opened for reading only: nothing is ever written to it.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) {
    // Whatever this user's umask: every user's copy must be able to open it.
    ::fchmod(fd, 0644);
  } else if (errno == EEXIST) {
    fd = ::open(path.c_str(), kFlags);
  }
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    const bool exists = ::lstat(path.c_str(), &info) == 0;
    if (error == ELOOP || (exists && S_ISLNK(info.st_mode))) {
      refusal_ = "the lock file " + path + " is a symbolic link" + OwnerText(path) +
                 "; remove it if no copy is running";
      return GuardResult::kAlreadyExists;
    }
    if (exists) {
      refusal_ = "the lock file " + path + " cannot be opened by this user" + OwnerText(path) +
                 ": " + std::strerror(error);
      return GuardResult::kAlreadyExists;
    }
    // No folder for it, or not one this user may write to: the socket alone guards.
    return GuardResult::kFailed;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    refusal_ = "the lock file " + path + " is not a plain file" + OwnerText(path) +
               "; remove it if no copy is running";
    return GuardResult::kAlreadyExists;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) return GuardResult::kFailed;
    refusal_ = "another copy is already running: " + ProcessText(LockHolder(info)) +
               " holds the lock file " + path;
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) refusal_ += OwnerText(path);
    return GuardResult::kAlreadyExists;
  }
  lock_ = fd;
  return GuardResult::kCreated;
}

}  // namespace omra
