#pragma once
// The payload transform that turns scrambled bank data into plain data (and back, for data whose
// first byte is the starting offset).
#include <cstddef>
#include <cstdint>

namespace omra {

inline constexpr std::uint8_t kTransformStartOffset = 0x5A;
inline constexpr std::uint8_t kTransformPositionStep = 0x1D;
inline constexpr std::uint8_t kTransformKeyMultiplier = 0x83;
inline constexpr std::size_t kTransformGroupSize = 16;  // divides 65,536

// Transforms `length` bytes in place; a started group runs to its end, so up to
// kTransformGroupSize - 1 bytes after `length` change too: callers pass a 64 KiB buffer. A length
// above 65,536 is taken as 65,536. Nothing happens when `enabled` is false or `length` is 0.
void TransformPayload(std::uint8_t* buffer, std::size_t length, bool enabled);

}  // namespace omra
