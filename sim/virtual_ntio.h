#pragma once
// The virtual NT device I/O: drive letters, device open and the SCSI pass-through request area
// decoded as the operating system decodes it.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ntio.h"
#include "platform/types.h"

namespace omra::sim {

class VirtualMachine;

// Drive types beyond those the program names.
inline constexpr std::uint32_t kDriveNoRootDir = 1;
inline constexpr std::uint32_t kDriveFixed = 3;

class VirtualNtIo : public INtDeviceIo {
 public:
  explicit VirtualNtIo(VirtualMachine& machine);
  std::uint32_t QueryDriveType(const std::string& root_path) override;
  SysHandle OpenDevice(const std::string& device_name) override;
  void CloseHandle(SysHandle handle) override;
  bool DeviceIoControl(SysHandle handle, std::uint32_t code, void* in, std::uint32_t in_size,
                       void* out, std::uint32_t out_size, std::uint32_t* returned) override;
  std::uint32_t GetLastError() override { return last_error_; }
  std::uint32_t FormatSystemMessage(std::uint32_t code, char* buffer, std::uint32_t size) override;
  bool ClaimExclusive(SysHandle handle) override;
  void ReleaseExclusive(SysHandle handle) override;

  // --- configuration ---
  // A letter that is not a CD-ROM drive (C: is a fixed disk by default).
  void SetLetterType(char letter, std::uint32_t drive_type);
  // CreateFile of this letter fails (with ERROR_ACCESS_DENIED unless another error is given).
  void SetOpenFails(char letter, bool fails = true, std::uint32_t error = kErrorAccessDenied);
  // Someone else holds the drive at this letter for itself (mounted, or opened exclusively by
  // another program): it still opens, but cannot be claimed for an update (ERROR_BUSY).
  void SetHeldElsewhere(char letter, bool held = true);
  // The name the system gives the drive at this letter ("/dev/sr0"); "D:" when not set.
  void SetDisplayName(char letter, std::string name);
  std::string DeviceDisplayName(const std::string& device_name) override;
  // The system's text for an error code ("" removes it: FormatMessage then fails).
  void SetErrorText(std::uint32_t code, std::string text);

  // --- inspection ---
  int OpenHandles() const { return static_cast<int>(handles_.size()); }
  int BadCloses() const { return bad_closes_; }
  // The letters this program holds for itself now.
  std::set<char> Claimed() const;

 private:
  VirtualMachine& machine_;
  std::map<char, std::uint32_t> letter_types_;
  std::map<char, std::string> display_names_;
  std::map<char, std::uint32_t> open_fails_;
  std::set<char> held_elsewhere_;
  std::set<SysHandle> claimed_;
  std::map<std::uint32_t, std::string> error_texts_;
  std::map<SysHandle, char> handles_;
  std::uint32_t last_error_ = 0;
  int bad_closes_ = 0;
};

}  // namespace omra::sim
