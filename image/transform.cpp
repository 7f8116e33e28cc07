#include "image/transform.h"

#include "image/ofs_image.h"

namespace omra {

static_assert(kBankSize % kTransformGroupSize == 0, "a group must never straddle the buffer end");

void TransformPayload(std::uint8_t* buffer, std::size_t length, bool enabled) {
  if (!enabled || length == 0) return;
  // Callers hand over a 64 KiB buffer: the last group may run up to kTransformGroupSize - 1 bytes
  // past `length`, and those bytes still lie inside the buffer. A longer length is a caller's
  // mistake; never run past the 64 KiB.
  if (length > kBankSize) length = kBankSize;
  auto key = static_cast<std::uint8_t>(buffer[0] + kTransformStartOffset);
  std::size_t i = 0;
  while (i < length) {
    for (std::size_t j = 0; j < kTransformGroupSize; ++j, ++i) {
      buffer[i] = static_cast<std::uint8_t>(key + j * kTransformPositionStep - buffer[i]);
    }
    key = static_cast<std::uint8_t>(key * kTransformKeyMultiplier);
  }
}

}  // namespace omra
