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

 protected:
  // Before a view answers: a box of the system with the text and one OK button.
  void DefaultShowMessage(const std::string& text) override;

 private:
  const Win32Api& api_;
  std::string title_;
};

}  // namespace omra
