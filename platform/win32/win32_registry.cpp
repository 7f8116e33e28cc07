#include "platform/win32/win32_registry.h"

#include <array>

namespace omra {

namespace {

// A key name has at most 255 characters.
constexpr std::uint32_t kKeyNameSize = 256;
// Values a drive's key holds are short; a longer text is asked for again at its own size.
constexpr std::uint32_t kFirstTextSize = 64;

}  // namespace

SysHandle Win32Registry::OpenKey(SysHandle parent, const std::string& path) {
  const WinHandle root = ToWinHandle(parent == kNoHandle ? win32::kHkeyLocalMachine : parent);
  WinHandle key = nullptr;
  if (api_.RegOpenKeyExA(root, path.c_str(), 0, win32::kKeyAllAccess, &key) !=
          win32::kErrorSuccess ||
      key == nullptr) {
    return kNoHandle;
  }
  return ToSysHandle(key);
}

std::vector<std::string> Win32Registry::SubKeyNames(SysHandle key) {
  std::vector<std::string> names;
  for (std::uint32_t index = 0;; ++index) {
    std::array<char, kKeyNameSize> name{};
    std::uint32_t size = kKeyNameSize;
    if (api_.RegEnumKeyExA(ToWinHandle(key), index, name.data(), &size, nullptr, nullptr, nullptr,
                           nullptr) != win32::kErrorSuccess) {
      break;  // ERROR_NO_MORE_ITEMS, or a key that went away meanwhile
    }
    names.emplace_back(name.data(), size < kKeyNameSize ? size : kKeyNameSize - 1);
  }
  return names;
}

RegRead Win32Registry::ReadString(SysHandle key, const std::string& name, std::string* out) {
  std::string text(kFirstTextSize, '\0');
  std::uint32_t type = 0;
  std::uint32_t size = kFirstTextSize;
  std::int32_t rc = api_.RegQueryValueExA(ToWinHandle(key), name.c_str(), nullptr, &type,
                                          reinterpret_cast<std::uint8_t*>(text.data()), &size);
  if (rc == win32::kErrorMoreData && type == win32::kRegSz) {
    text.assign(size, '\0');
    rc = api_.RegQueryValueExA(ToWinHandle(key), name.c_str(), nullptr, &type,
                               reinterpret_cast<std::uint8_t*>(text.data()), &size);
  }
  if (rc == win32::kErrorFileNotFound) {
    if (out != nullptr) out->clear();
    return RegRead::kMissing;
  }
  if (rc != win32::kErrorSuccess || type != win32::kRegSz) return RegRead::kWrongType;
  // The stored size may or may not count a terminator: the text ends at the first zero.
  text.resize(size < text.size() ? size : text.size());
  const std::size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  if (out != nullptr) *out = text;
  return RegRead::kOk;
}

RegRead Win32Registry::ReadBinaryByte(SysHandle key, const std::string& name, std::uint8_t* out) {
  std::uint8_t byte = 0;
  std::uint32_t type = 0;
  std::uint32_t size = 1;
  const std::int32_t rc =
      api_.RegQueryValueExA(ToWinHandle(key), name.c_str(), nullptr, &type, &byte, &size);
  if (rc == win32::kErrorFileNotFound) return RegRead::kMissing;
  // A longer value answers ERROR_MORE_DATA; any other type or size is not the one byte.
  if (rc != win32::kErrorSuccess || type != win32::kRegBinary || size != 1) {
    return RegRead::kWrongType;
  }
  if (out != nullptr) *out = byte;
  return RegRead::kOk;
}

bool Win32Registry::WriteBinaryByte(SysHandle key, const std::string& name, std::uint8_t value) {
  return api_.RegSetValueExA(ToWinHandle(key), name.c_str(), 0, win32::kRegBinary, &value, 1) ==
         win32::kErrorSuccess;
}

void Win32Registry::CloseKey(SysHandle key) {
  api_.RegCloseKey(ToWinHandle(key));
}

}  // namespace omra
