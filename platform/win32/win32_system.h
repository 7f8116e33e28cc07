#pragma once
// The operating system seen from Windows: the platform family from GetVersionExA, the system
// directory, Sleep, the run-time library's clock and the simple message dialog.
#include <string>

#include "platform/system.h"
#include "platform/win32/win32_api.h"

namespace omra {

class Win32System final : public ISystem {
 public:
  // `title`: the caption of the simple message dialog (the application title).
  explicit Win32System(const Win32Api& api, std::string title = "OMRAFlash")
      : api_(api), title_(std::move(title)) {}

  bool IsNtFamily() override;
  std::string SystemDirectory() override;
  void Sleep(std::uint32_t ms) override { api_.Sleep(ms); }
  std::int64_t WallClockSeconds() override { return api_.WallClockSeconds(); }
  // SetThreadExecutionState where kernel32 has it (Windows 98 and 2000 on).
  void KeepAwake(bool awake) override;

 protected:
  // Before a view answers: a box of the system with the text and one OK button.
  void DefaultShowMessage(const std::string& text) override;

 private:
  // SetThreadExecutionState, a system function: stdcall on 32-bit Windows.
#if defined(_WIN32) && !defined(_WIN64)
  using ExecutionStateProc = std::uint32_t(__attribute__((stdcall)) *)(std::uint32_t);
#else
  using ExecutionStateProc = std::uint32_t (*)(std::uint32_t);
#endif

  const Win32Api& api_;
  std::string title_;
  ExecutionStateProc execution_state_ = nullptr;
  bool execution_state_looked_up_ = false;
};

}  // namespace omra
