#include "platform/win32/win32_instance_guard.h"

namespace omra {

GuardResult Win32InstanceGuard::Acquire(const std::string& name) {
  const WinHandle mutex = api_.CreateMutexA(nullptr, 1, name.c_str());
  // Read at once: the next call may change it.
  const std::uint32_t error = api_.GetLastError();
  // A mutex of that name that another user's copy created (another session, say) cannot be
  // opened by this user at all: it exists, and so does that copy.
  if (mutex == nullptr && error == win32::kErrorAccessDenied) return GuardResult::kAlreadyExists;
  if (mutex == nullptr) return GuardResult::kFailed;
  if (error == win32::kErrorAlreadyExists) {
    api_.CloseHandle(mutex);
    return GuardResult::kAlreadyExists;
  }
  // Never closed: the system drops the name with the process.
  api_.ReleaseMutex(mutex);
  return GuardResult::kCreated;
}

}  // namespace omra
