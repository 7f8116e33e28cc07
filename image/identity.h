#pragma once
// The identity of an image: the INQUIRY block in bank 0 and, for the special model, the design
// marker.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/ofs_image.h"

namespace omra {

// The product (its first characters) whose images and firmware may carry the design marker.
inline constexpr char kSpecialModel[] = "DRV-0004P";
// The design marker, stored in UTF-16LE.
inline constexpr char kDesignMarkerText[] = "OMRALAB Design";
// The marker a running firmware of the other kind carries, also in UTF-16LE.
inline constexpr char kOddMarkerText[] = "OMRALAB ODD";
inline constexpr std::size_t kDesignMarkerSize = 2 * (sizeof kDesignMarkerText - 1);
// The identity block: INQUIRY-like data whose bytes 0..39 are read.
inline constexpr std::size_t kIdentityBlockSize = 40;

struct TImageIdentity {
  bool Found = false;                        // an identity block was found
  std::string IdentityString;                // block bytes 8-35, up to the first zero byte
  std::array<std::uint8_t, 2> FamilyCode{};  // block bytes 38-39
  bool DesignMarkerFound = false;            // only searched for the special model
};

// Whether an identity block starts at `p` (kIdentityBlockSize bytes must be readable there):
// a CD/DVD device with a removable medium, 05 80 00 ?? followed by 1F or 5B.
bool IsIdentityBlockAt(const std::uint8_t* p);

// Clears `buffer` (kBankSize bytes), copies bank 0 of the slot into it and, for ScrambleFlag 1,
// transforms the whole 64 KiB.
void LoadPlainBank0(const std::uint8_t* slot, const TImageInfo& info, std::uint8_t* buffer);

// Searches a plain 64 KiB bank-0 buffer. A candidate whose pattern would reach past the end of
// the buffer does not match (an identity block needs 40 bytes, the design marker 28). Without an
// identity block the design marker is not searched for.
TImageIdentity ExtractImageIdentity(const std::uint8_t* buffer, std::size_t size);

// Whether the UTF-16LE form of `text` (each character followed by a zero byte) starts at `pos`
// of the buffer; a text that would reach past the end of the buffer does not match.
bool MatchesWideText(const std::uint8_t* buffer, std::size_t size, std::size_t pos,
                     std::string_view text);

}  // namespace omra
