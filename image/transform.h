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

// Transforms `length` bytes in place; a started group runs to its end (the buffer is 64 KiB).
void TransformPayload(std::uint8_t* buffer, std::size_t length, bool enabled);

}  // namespace omra
