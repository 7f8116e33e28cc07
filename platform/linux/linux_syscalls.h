#pragma once
// The few Linux system calls the drive transport makes, behind one seam so a test can see the
// SG_IO request that is built and answer with any errno or host/driver status.
#include <scsi/sg.h>
#include <sys/stat.h>

#include <string>

namespace omra {

class ILinuxSyscalls {
 public:
  virtual ~ILinuxSyscalls() = default;
  // Each returns 0 (or the descriptor for Open) on success and -errno on failure.
  virtual int Stat(const std::string& path, struct stat* info) = 0;
  virtual int Open(const std::string& path, int flags) = 0;
  virtual int SgIo(int fd, sg_io_hdr_t* request) = 0;  // ioctl(fd, SG_IO, request)
  virtual int Close(int fd) = 0;
};

// The real system calls.
class LinuxSyscalls final : public ILinuxSyscalls {
 public:
  int Stat(const std::string& path, struct stat* info) override;
  int Open(const std::string& path, int flags) override;
  int SgIo(int fd, sg_io_hdr_t* request) override;
  int Close(int fd) override;
};

// One process-wide instance of the real calls.
ILinuxSyscalls& RealLinuxSyscalls();

}  // namespace omra
