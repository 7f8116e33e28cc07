#include "platform/win32/win32_ntio.h"

namespace omra {

std::uint32_t Win32NtDeviceIo::QueryDriveType(const std::string& root_path) {
  return api_.GetDriveTypeA(root_path.c_str());
}

SysHandle Win32NtDeviceIo::OpenDevice(const std::string& device_name) {
  return ToSysHandle(api_.CreateFileA(
      device_name.c_str(), win32::kGenericRead | win32::kGenericWrite,
      win32::kFileShareRead | win32::kFileShareWrite, nullptr, win32::kOpenExisting, 0, nullptr));
}

void Win32NtDeviceIo::CloseHandle(SysHandle handle) {
  api_.CloseHandle(ToWinHandle(handle));
}

bool Win32NtDeviceIo::DeviceIoControl(SysHandle handle, std::uint32_t code, void* in,
                                      std::uint32_t in_size, void* out, std::uint32_t out_size,
                                      std::uint32_t* returned) {
  // Without an overlapped structure the call returns when the drive has answered or the
  // request's own time-out has passed.
  std::uint32_t bytes = 0;
  const bool done = api_.DeviceIoControl(ToWinHandle(handle), code, in, in_size, out, out_size,
                                         &bytes, nullptr) != 0;
  if (returned != nullptr) *returned = bytes;
  return done;
}

std::uint32_t Win32NtDeviceIo::FormatSystemMessage(std::uint32_t code, char* buffer,
                                                   std::uint32_t size) {
  // Inserts ignored: a system text with %1 must not read arguments that were never passed.
  return api_.FormatMessageA(win32::kFormatMessageFromSystem | win32::kFormatMessageIgnoreInserts,
                             nullptr, code, 0, buffer, size, nullptr);
}

}  // namespace omra
