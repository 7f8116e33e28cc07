#pragma once
// The span of an update on Windows: the system is kept from sleeping while it runs
// (SetThreadExecutionState, where the system has it).
#include "platform/update_span.h"
#include "platform/win32/win32_api.h"

namespace omra {

class Win32UpdateSpan final : public IUpdateSpan {
 public:
  explicit Win32UpdateSpan(const Win32Api& api) : api_(api) {}

  void Enter() override;
  // Nothing asks a Windows program to end through the span (the window refuses its close box
  // meanwhile): always false.
  bool Leave() override;

 private:
  const Win32Api& api_;
};

}  // namespace omra
