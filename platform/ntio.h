#pragma once
// NT-family device I/O: drive letters, opening a device, SCSI pass-through, error texts.
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace omra {

inline constexpr std::uint32_t kDriveCdrom = 5;  // DRIVE_CDROM
inline constexpr std::uint32_t kIoctlScsiPassThroughDirect =
    0x4D014;                                            // IOCTL_SCSI_PASS_THROUGH_DIRECT
inline constexpr std::uint32_t kErrorSemTimeout = 121;  // ERROR_SEM_TIMEOUT
inline constexpr std::uint32_t kErrorIoDevice = 1117;   // ERROR_IO_DEVICE

// Further Win32 error codes that the device seams report.
inline constexpr std::uint32_t kErrorInvalidFunction = 1;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorNotReady = 21;
inline constexpr std::uint32_t kErrorGenFailure = 31;  // the device did not carry out the request
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorBusy = 170;
inline constexpr std::uint32_t kErrorMrMidNotFound = 317;  // FormatMessage: no text for the code
inline constexpr std::uint32_t kErrorDeviceNotConnected = 1167;  // the device is gone

class INtDeviceIo {
 public:
  virtual ~INtDeviceIo() = default;
  // GetDriveTypeA of a root path such as "D:\".
  virtual std::uint32_t QueryDriveType(const std::string& root_path) = 0;
  // CreateFileA of a device name such as "\\.\D:" with GENERIC_READ | GENERIC_WRITE,
  // FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING. kInvalidHandle on failure.
  virtual SysHandle OpenDevice(const std::string& device_name) = 0;
  virtual void CloseHandle(SysHandle handle) = 0;
  // DeviceIoControl without an overlapped structure. False on failure; GetLastError tells why.
  virtual bool DeviceIoControl(SysHandle handle, std::uint32_t code, void* in,
                               std::uint32_t in_size, void* out, std::uint32_t out_size,
                               std::uint32_t* returned) = 0;
  virtual std::uint32_t GetLastError() = 0;
  // FormatMessageA with FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS into a buffer
  // of `size` characters. Returns the number of characters written, 0 on failure (a code without
  // a text, or a text that does not fit); GetLastError then gives the reason.
  virtual std::uint32_t FormatSystemMessage(std::uint32_t code, char* buffer,
                                            std::uint32_t size) = 0;
  // Keeps everyone else away from an opened device until ReleaseExclusive (the span of an
  // update): no mount, no other program that asks for the device alone. False when someone holds
  // it that way now; GetLastError then tells why (ERROR_BUSY). Where the system has no such claim,
  // the device is used as it was opened.
  virtual bool ClaimExclusive(SysHandle /*handle*/) { return true; }
  virtual void ReleaseExclusive(SysHandle /*handle*/) {}
  // The name under which the operator knows an opened device: "D:" for "\\.\D:" on Windows.
  virtual std::string DeviceDisplayName(const std::string& device_name) {
    constexpr char kDevicePrefix[] = "\\\\.\\";
    return device_name.rfind(kDevicePrefix, 0) == 0 ? device_name.substr(4) : device_name;
  }
};

}  // namespace omra
