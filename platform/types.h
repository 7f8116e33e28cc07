#pragma once
// Handles and small values shared by every seam to the operating system.
#include <cstdint>

namespace omra {

// An opaque system handle: a device, an event, a registry key. 0 means "none".
using SysHandle = std::intptr_t;
inline constexpr SysHandle kNoHandle = 0;
// What a failed open returns (INVALID_HANDLE_VALUE).
inline constexpr SysHandle kInvalidHandle = -1;

}  // namespace omra
