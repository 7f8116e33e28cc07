#include "platform/win32/win32_update_span.h"

namespace omra {

void Win32UpdateSpan::Enter() {
  // A system without the call simply may sleep, as it would have without the span.
  api_.SetThreadExecutionState(win32::kEsContinuous | win32::kEsSystemRequired);
}

bool Win32UpdateSpan::Leave() {
  api_.SetThreadExecutionState(win32::kEsContinuous);
  return false;
}

}  // namespace omra
