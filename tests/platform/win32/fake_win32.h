#pragma once
// A stand-in for the Win32 calls: a table of plain functions that forward to the one FakeWin32
// alive, which records each call with its arguments and answers as the test tells it.
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/win32_api.h"

namespace omra::testing {

// A registry value as stored: its type and its bytes.
struct FakeRegValue {
  std::uint32_t type = win32::kRegSz;
  std::vector<std::uint8_t> data;
};

inline FakeRegValue RegText(const std::string& text) {
  FakeRegValue value;
  value.data.assign(text.begin(), text.end());
  value.data.push_back(0);
  return value;
}
inline FakeRegValue RegBytes(std::uint32_t type, std::vector<std::uint8_t> data) {
  return FakeRegValue{type, std::move(data)};
}

class FakeWin32 {
 public:
  FakeWin32();
  ~FakeWin32();
  FakeWin32(const FakeWin32&) = delete;
  FakeWin32& operator=(const FakeWin32&) = delete;

  const Win32Api& api() const { return api_; }
  static FakeWin32& Current() { return *current_; }

  // Every call in order, as "Name(arg, arg, ...)".
  std::vector<std::string> calls;
  std::vector<std::string> CallsNamed(const std::string& name) const;

  std::uint32_t last_error = 0;

  // kernel32
  std::uint32_t platform_id = win32::kVerPlatformWin32Nt;
  std::uint32_t version_info_size_seen = 0;
  std::string system_directory = "C:\\WINDOWS\\SYSTEM";
  WinHandle library = reinterpret_cast<WinHandle>(0x10000000);  // null: the load fails
  std::map<std::string, WinProc> exports;                       // GetProcAddress answers
  WinHandle next_event = reinterpret_cast<WinHandle>(0x0E00);   // null: CreateEventA fails
  // WaitForSingleObject: the result, and what happens while it waits.
  std::uint32_t wait_result = win32::kWaitObject0;
  std::function<void()> on_wait;
  std::map<std::string, std::uint32_t> drive_types;  // root path -> type (default 1)
  std::map<std::string, WinHandle> devices;          // name -> handle (absent: fails)
  std::uint32_t open_error = 5;                      // the error of a failed open
  // DeviceIoControl: the request area as it arrived, and the answer.
  std::vector<std::uint8_t> ioctl_in;
  std::function<bool(std::uint8_t* area)> on_ioctl;  // false: the call fails
  std::uint32_t ioctl_error = 0;
  std::map<std::uint32_t, std::string> system_texts;  // FormatMessageA
  // CreateMutexA: the handle and the error it leaves.
  WinHandle mutex = reinterpret_cast<WinHandle>(0x0A00);
  std::uint32_t mutex_error = 0;

  // advapi32: keys by full path below HKLM, each with values and subkeys in order.
  struct Key {
    std::vector<std::string> subkeys;
    std::map<std::string, FakeRegValue> values;
  };
  std::map<std::string, Key> registry;
  std::map<WinHandle, std::string> open_keys;
  std::int32_t set_value_result = win32::kErrorSuccess;
  bool token_available = true;  // OpenProcessToken succeeds
  bool lookup_succeeds = true;
  bool adjust_succeeds = true;
  std::uint32_t adjust_error = 0;  // GetLastError after a successful AdjustTokenPrivileges
  WinTokenPrivileges1 adjusted{};
  bool reboot_accepted = true;
  bool execution_state_available = true;  // SetThreadExecutionState exists

  // user32
  std::vector<std::string> boxes;         // "caption|text|type"
  bool shutdown_reason_available = true;  // ShutdownBlockReasonCreate exists (Vista on)

 private:
  Win32Api api_{};
  static FakeWin32* current_;
  std::intptr_t next_key_ = 0x700;

  friend struct FakeWin32Calls;
};

}  // namespace omra::testing
