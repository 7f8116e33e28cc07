/*
 * Each wrapper makes one Linux call and folds the C convention of -1 plus errno into a single
 * return value: 0, or the descriptor for Open, on success and -errno on failure, so callers never
 * read errno afterwards.
 */
#include "platform/linux/linux_syscalls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace omra {

int LinuxSyscalls::Stat(const std::string& path, struct stat* info) {
  return ::stat(path.c_str(), info) == 0 ? 0 : -errno;
}

int LinuxSyscalls::Open(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags);
  return fd >= 0 ? fd : -errno;
}

int LinuxSyscalls::SgIo(int fd, sg_io_hdr_t* request) {
  return ::ioctl(fd, SG_IO, request) == 0 ? 0 : -errno;
}

int LinuxSyscalls::Close(int fd) {
  return ::close(fd) == 0 ? 0 : -errno;
}

// A function-local static, built on first use and shared by every caller for the rest of the run.
ILinuxSyscalls& RealLinuxSyscalls() {
  static LinuxSyscalls sys;
  return sys;
}

}  // namespace omra
