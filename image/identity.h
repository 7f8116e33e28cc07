#pragma once
// The identity of an image: the INQUIRY block in bank 0 and, for the special model, the design
// marker.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/ofs_image.h"

namespace omra {

inline constexpr char kSpecialModel[] = "DRV-0004P";

struct TImageIdentity {
  bool Found = false;                        // an identity block was found
  std::string IdentityString;                // block bytes 8-35, up to the first zero byte
  std::array<std::uint8_t, 2> FamilyCode{};  // block bytes 38-39
  bool DesignMarkerFound = false;            // only searched for the special model
};

// Clears `buffer` (kBankSize bytes), copies bank 0 of the slot into it and, for ScrambleFlag 1,
// transforms the whole 64 KiB.
void LoadPlainBank0(const std::uint8_t* slot, const TImageInfo& info, std::uint8_t* buffer);

// Searches a plain 64 KiB bank-0 buffer. A candidate whose pattern would reach past the end of
// the buffer does not match (an identity block needs 40 bytes, the design marker 28). Without an
// identity block the design marker is not searched for.
TImageIdentity ExtractImageIdentity(const std::uint8_t* buffer, std::size_t size);

}  // namespace omra
