#include "platform/win32/win32_update_span.h"

namespace omra {

namespace {

constexpr char16_t kShutdownReason[] = u"Firmware update in progress: do not switch off";

}  // namespace

void Win32UpdateSpan::Enter() {
  // A system without the call simply may sleep, as it would have without the span.
  api_.SetThreadExecutionState(win32::kEsContinuous | win32::kEsSystemRequired);
  const WinHandle window = window_ ? window_() : nullptr;
  if (window != nullptr && api_.ShutdownBlockReasonCreate(window, kShutdownReason) != 0) {
    blocking_ = window;
  }
}

bool Win32UpdateSpan::Leave() {
  api_.SetThreadExecutionState(win32::kEsContinuous);
  if (blocking_ != nullptr) {
    api_.ShutdownBlockReasonDestroy(blocking_);
    blocking_ = nullptr;
  }
  return false;
}

}  // namespace omra
