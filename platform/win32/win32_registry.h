#pragma once
// The device registry of 95/98/Me under HKEY_LOCAL_MACHINE: RegOpenKeyExA with full access
// (never creating a key), RegEnumKeyExA, RegQueryValueExA, RegSetValueExA, RegCloseKey.
#include "platform/registry.h"
#include "platform/win32/win32_api.h"

namespace omra {

class Win32Registry final : public IRegistry {
 public:
  explicit Win32Registry(const Win32Api& api) : api_(api) {}

  SysHandle OpenKey(SysHandle parent, const std::string& path) override;
  std::vector<std::string> SubKeyNames(SysHandle key) override;
  RegRead ReadString(SysHandle key, const std::string& name, std::string* out) override;
  RegRead ReadBinaryByte(SysHandle key, const std::string& name, std::uint8_t* out) override;
  bool WriteBinaryByte(SysHandle key, const std::string& name, std::uint8_t value) override;
  void CloseKey(SysHandle key) override;

 private:
  const Win32Api& api_;
};

}  // namespace omra
