#pragma once
// The pass-through seam on Linux. Drive letters A..Y stand for /dev/sr0../dev/sr24; a
// pass-through request becomes an SG_IO request on the opened device, and the outcome comes back
// as the ScsiStatus, the sense bytes and Win32-style error codes that the drive code expects.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/linux_syscalls.h"
#include "platform/ntio.h"

namespace omra {

// An errno without a Win32 counterpart comes back as this flag or'ed with the errno.
inline constexpr std::uint32_t kErrnoCodeFlag = 0x20000000;
// GetDriveType of a root that is not an optical drive here.
inline constexpr std::uint32_t kDriveNoRootDir = 1;

// The Win32-style code for an errno of a failed system call.
std::uint32_t ErrnoToWin32(int error);

// A device the drive scan found but could not open, and the errno of the attempt.
struct DeviceOpenFailure {
  std::string path;
  int error = 0;
};

// One line for the operator who sees no drive although /dev/sr* exist: how many could not be
// opened and why. Empty when every device opened.
std::string UnopenedDrivesNote(const std::vector<DeviceOpenFailure>& failures);

class LinuxSgIoDeviceIo final : public INtDeviceIo {
 public:
  explicit LinuxSgIoDeviceIo(ILinuxSyscalls& sys = RealLinuxSyscalls());
  ~LinuxSgIoDeviceIo() override;
  LinuxSgIoDeviceIo(const LinuxSgIoDeviceIo&) = delete;
  LinuxSgIoDeviceIo& operator=(const LinuxSgIoDeviceIo&) = delete;

  // The device behind a root path "X:\" or a device name "\\.\X:" (X in A..Y); empty for every
  // other string.
  static std::string DevicePathForRoot(const std::string& root_path);
  static std::string DevicePathForDeviceName(const std::string& device_name);

  std::uint32_t QueryDriveType(const std::string& root_path) override;
  SysHandle OpenDevice(const std::string& device_name) override;
  void CloseHandle(SysHandle handle) override;
  bool DeviceIoControl(SysHandle handle, std::uint32_t code, void* in, std::uint32_t in_size,
                       void* out, std::uint32_t out_size, std::uint32_t* returned) override;
  std::uint32_t GetLastError() override { return last_error_; }
  std::uint32_t FormatSystemMessage(std::uint32_t code, char* buffer, std::uint32_t size) override;
  // "/dev/srN".
  std::string DeviceDisplayName(const std::string& device_name) override {
    return DevicePathForDeviceName(device_name);
  }
  // The device opened again with O_EXCL: the kernel then refuses a mount and every other
  // exclusive open (EBUSY) until ReleaseExclusive opens it plainly again; a device already held
  // that way (mounted, say) is refused with ERROR_BUSY. Plain opens, and the kernel's own
  // polling for media, still reach it.
  bool ClaimExclusive(SysHandle handle) override;
  void ReleaseExclusive(SysHandle handle) override;

  // Every device that could not be opened, in the order they were tried.
  const std::vector<DeviceOpenFailure>& OpenFailures() const { return open_failures_; }

 private:
  bool Fail(std::uint32_t error) {
    last_error_ = error;
    return false;
  }

  ILinuxSyscalls& sys_;
  std::uint32_t last_error_ = 0;
  // Handles given out by CreateFile and their descriptors: only a device this object opened is
  // ever passed to ioctl.
  std::map<SysHandle, int> open_;
  std::map<SysHandle, std::string> paths_;
  std::set<SysHandle> exclusive_;
  SysHandle next_handle_ = 1;
  std::vector<DeviceOpenFailure> open_failures_;
};

}  // namespace omra
