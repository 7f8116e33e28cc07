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

void Win32System::DefaultShowMessage(const std::string& text) {
  api_.MessageBoxA(nullptr, text.c_str(), title_.c_str(), win32::kMbOk);
}

}  // namespace omra
