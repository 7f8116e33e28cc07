/*
 * Registry stubs: no key ever opens, every read reports kMissing, every write fails.
 */
#include "platform/linux/linux_registry.h"

namespace omra {

SysHandle LinuxRegistry::OpenKey(SysHandle, const std::string&) {
  return kNoHandle;
}

std::vector<std::string> LinuxRegistry::SubKeyNames(SysHandle) {
  return {};
}

RegRead LinuxRegistry::ReadString(SysHandle, const std::string&, std::string*) {
  return RegRead::kMissing;
}

RegRead LinuxRegistry::ReadBinaryByte(SysHandle, const std::string&, std::uint8_t*) {
  return RegRead::kMissing;
}

// Reports failure, so the caller sees nothing stored.
bool LinuxRegistry::WriteBinaryByte(SysHandle, const std::string&, std::uint8_t) {
  return false;
}

void LinuxRegistry::CloseKey(SysHandle) {}

}  // namespace omra
