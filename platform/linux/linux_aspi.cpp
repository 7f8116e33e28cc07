/*
 * Stubs that make every ASPI operation fail on Linux.
 */
#include "platform/linux/linux_aspi.h"

namespace omra {

std::unique_ptr<IAspiModule> LinuxAspi::LoadAspiLibrary(const std::string& /*full_path*/) {
  return nullptr;
}

WaitResult LinuxAspi::WaitForSingleObject(SysHandle /*event*/, std::uint32_t /*timeout_ms*/) {
  // Always kFailed, never a timeout.
  return WaitResult::kFailed;
}

void LinuxAspi::CloseEvent(SysHandle /*event*/) {}

}  // namespace omra
