#include "platform/win32/win32_restart.h"

namespace omra {

bool Win32Restart::EnableShutdownPrivilege() {
  // 95/98/Me have no tokens: the first call fails there and the restart is asked for anyway.
  // The token stays open until the process ends.
  WinHandle token = nullptr;
  if (api_.OpenProcessToken(api_.GetCurrentProcess(),
                            win32::kTokenAdjustPrivileges | win32::kTokenQuery, &token) == 0) {
    return false;
  }
  WinTokenPrivileges1 privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Attributes = win32::kSePrivilegeEnabled;
  if (api_.LookupPrivilegeValueA(nullptr, win32::kShutdownPrivilege, &privileges.Luid) == 0) {
    return false;
  }
  // Only this privilege is enabled; the others stay as they are, their old state is not asked.
  if (api_.AdjustTokenPrivileges(token, 0, &privileges, 0, nullptr, nullptr) == 0) return false;
  // The call succeeds also when the token does not hold the privilege at all.
  return api_.GetLastError() != win32::kErrorNotAllAssigned;
}

bool Win32Restart::RequestReboot() {
  return api_.ExitWindowsEx(win32::kEwxReboot, 0) != 0;
}

}  // namespace omra
