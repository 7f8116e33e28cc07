#pragma once
// SCSI pass-through on the NT family: drive letters by GetDriveTypeA, devices opened with
// CreateFileA, requests by DeviceIoControl, error texts by FormatMessageA.
#include "platform/ntio.h"
#include "platform/win32/win32_api.h"

namespace omra {

class Win32NtDeviceIo final : public INtDeviceIo {
 public:
  explicit Win32NtDeviceIo(const Win32Api& api) : api_(api) {}

  std::uint32_t QueryDriveType(const std::string& root_path) override;
  SysHandle OpenDevice(const std::string& device_name) override;
  void CloseHandle(SysHandle handle) override;
  bool DeviceIoControl(SysHandle handle, std::uint32_t code, void* in, std::uint32_t in_size,
                       void* out, std::uint32_t out_size, std::uint32_t* returned) override;
  std::uint32_t GetLastError() override { return api_.GetLastError(); }
  std::uint32_t FormatSystemMessage(std::uint32_t code, char* buffer, std::uint32_t size) override;

 private:
  const Win32Api& api_;
};

}  // namespace omra
