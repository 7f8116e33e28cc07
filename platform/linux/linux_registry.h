#pragma once
// Linux has no device registry. The registry is only used on the ASPI path (95/98/Me), which
// Linux never takes; every key fails to open.
#include "platform/registry.h"

namespace omra {

class LinuxRegistry final : public IRegistry {
 public:
  SysHandle OpenKey(SysHandle parent, const std::string& path) override;
  std::vector<std::string> SubKeyNames(SysHandle key) override;
  RegRead ReadString(SysHandle key, const std::string& name, std::string* out) override;
  RegRead ReadBinaryByte(SysHandle key, const std::string& name, std::uint8_t* out) override;
  bool WriteBinaryByte(SysHandle key, const std::string& name, std::uint8_t value) override;
  void CloseKey(SysHandle key) override;
};

}  // namespace omra
