#include "platform/win32/win32_system.h"

#include <vector>

namespace omra {

bool Win32System::IsNtFamily() {
  // A failed call leaves the id 0, which is not the NT family: the ASPI path is tried.
  WinOsVersionInfoA info{};
  info.dwOSVersionInfoSize = sizeof(info);
  api_.GetVersionExA(&info);
  return info.dwPlatformId == win32::kVerPlatformWin32Nt;
}

std::string Win32System::SystemDirectory() {
  // MAX_PATH fits every ordinary system; a longer path is asked for again with the size the
  // system named (which then counts the terminator).
  std::vector<char> buffer(260);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::uint32_t length =
        api_.GetSystemDirectoryA(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.assign(length + 1, '\0');
  }
  return {};
}

void Win32System::KeepAwake(bool awake) {
  constexpr std::uint32_t kEsContinuous = 0x80000000u;  // ES_CONTINUOUS
  constexpr std::uint32_t kEsSystemRequired = 0x1u;     // ES_SYSTEM_REQUIRED
  // Looked up once: Windows 95 and NT 4 lack it, and their machines then follow their own power
  // settings during an update.
  if (!execution_state_looked_up_) {
    execution_state_looked_up_ = true;
    if (WinHandle kernel = api_.LoadLibraryA("KERNEL32.DLL")) {
      execution_state_ = reinterpret_cast<ExecutionStateProc>(
          api_.GetProcAddress(kernel, "SetThreadExecutionState"));
    }
  }
  if (execution_state_ == nullptr) return;
  // Continuous: the state holds until it is changed, and "continuous" alone clears it.
  execution_state_(awake ? kEsContinuous | kEsSystemRequired : kEsContinuous);
}

void Win32System::DefaultShowMessage(const std::string& text) {
  api_.MessageBoxA(nullptr, text.c_str(), title_.c_str(), win32::kMbOk);
}

}  // namespace omra
