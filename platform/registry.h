#pragma once
// The device registry under HKEY_LOCAL_MACHINE (95/98/Me).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace omra {

enum class RegRead {
  kOk,
  kMissing,    // no such value: the destination is left unchanged
  kWrongType,  // the value exists with another type or size
};

class IRegistry {
 public:
  virtual ~IRegistry() = default;
  // Opens a key by its path relative to HKEY_LOCAL_MACHINE (parent kNoHandle) or to an open key,
  // with full access, never creating it. kNoHandle when it cannot be opened.
  virtual SysHandle OpenKey(SysHandle parent, const std::string& path) = 0;
  virtual std::vector<std::string> SubKeyNames(SysHandle key) = 0;
  // A text value; a missing one reads as empty text.
  virtual RegRead ReadString(SysHandle key, const std::string& name, std::string* out) = 0;
  // Binary data of exactly one byte.
  virtual RegRead ReadBinaryByte(SysHandle key, const std::string& name, std::uint8_t* out) = 0;
  // Writes one byte of binary data, creating the value when it is missing. False when refused.
  virtual bool WriteBinaryByte(SysHandle key, const std::string& name, std::uint8_t value) = 0;
  virtual void CloseKey(SysHandle key) = 0;
};

}  // namespace omra
