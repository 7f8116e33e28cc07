#include "platform/linux/linux_instance_guard.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace omra {

LinuxInstanceGuard::LinuxInstanceGuard(std::string prefix) : prefix_(std::move(prefix)) {}

LinuxInstanceGuard::~LinuxInstanceGuard() {
  if (fd_ >= 0) ::close(fd_);
}

GuardResult LinuxInstanceGuard::Acquire(const std::string& name) {
  if (fd_ >= 0) return GuardResult::kCreated;
  const std::string socket_name = SocketName(name);
  sockaddr_un address{};
  // The leading zero byte puts the name in the abstract namespace; it must fit behind it.
  if (socket_name.empty() || socket_name.size() + 1 > sizeof(address.sun_path)) {
    return GuardResult::kFailed;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, socket_name.data(), socket_name.size());
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socket_name.size());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return GuardResult::kFailed;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EADDRINUSE ? GuardResult::kAlreadyExists : GuardResult::kFailed;
  }
  fd_ = fd;
  return GuardResult::kCreated;
}

}  // namespace omra
