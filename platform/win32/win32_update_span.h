#pragma once
// The span of an update on Windows: the system is kept from sleeping while it runs
// (SetThreadExecutionState, where the system has it), and from Vista on the shutdown screen
// names the reason the window refuses to let the session end meanwhile.
#include <functional>

#include "platform/update_span.h"
#include "platform/win32/win32_api.h"

namespace omra {

class Win32UpdateSpan final : public IUpdateSpan {
 public:
  explicit Win32UpdateSpan(const Win32Api& api) : api_(api) {}

  // The window that refuses the end of the session (WM_QUERYENDSESSION) during an update, asked
  // for at each Enter: the window is made after the span.
  void SetWindow(std::function<WinHandle()> window) { window_ = std::move(window); }

  void Enter() override;
  // Nothing asks a Windows program to end through the span (the window refuses its close box
  // meanwhile): always false.
  bool Leave() override;

 private:
  const Win32Api& api_;
  std::function<WinHandle()> window_;
  WinHandle blocking_ = nullptr;  // the window the shutdown reason was registered for
};

}  // namespace omra
