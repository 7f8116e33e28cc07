#include "platform/linux/linux_syscalls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace omra {

int LinuxSys::Stat(const std::string& path, struct stat* info) {
  return ::stat(path.c_str(), info) == 0 ? 0 : -errno;
}

int LinuxSys::Open(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags);
  return fd >= 0 ? fd : -errno;
}

int LinuxSys::SgIo(int fd, sg_io_hdr_t* request) {
  return ::ioctl(fd, SG_IO, request) == 0 ? 0 : -errno;
}

int LinuxSys::Close(int fd) {
  return ::close(fd) == 0 ? 0 : -errno;
}

ILinuxSys& RealLinuxSys() {
  static LinuxSys sys;
  return sys;
}

}  // namespace omra
