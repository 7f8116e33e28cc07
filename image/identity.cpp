#include "image/identity.h"

#include <cstring>

#include "image/transform.h"

namespace omra {

namespace {

constexpr std::size_t kIdentityBlockSpan = 40;  // block bytes 0..39 are read
constexpr std::size_t kIdentityTextOffset = 8;
constexpr std::size_t kIdentityTextSize = 28;
constexpr std::size_t kFamilyCodeOffset = 38;
constexpr std::size_t kProductOffsetInText = 8;

// "OMRALAB Design" in UTF-16LE.
constexpr char kDesignMarkerText[] = "OMRALAB Design";
constexpr std::size_t kDesignMarkerChars = sizeof kDesignMarkerText - 1;
constexpr std::size_t kDesignMarkerSize = 2 * kDesignMarkerChars;

bool IsIdentityBlockAt(const std::uint8_t* p) {
  return p[0] == 0x05 && p[1] == 0x80 && p[2] == 0x00 && (p[4] == 0x1F || p[4] == 0x5B);
}

bool IsDesignMarkerAt(const std::uint8_t* p) {
  for (std::size_t c = 0; c < kDesignMarkerChars; ++c) {
    if (p[2 * c] != static_cast<std::uint8_t>(kDesignMarkerText[c]) || p[2 * c + 1] != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

void LoadPlainBank0(const std::uint8_t* slot, const TImageInfo& info, std::uint8_t* buffer) {
  std::memset(buffer, 0, kBankSize);
  // BankLength is a 16-bit field, so bank 0's data never reaches past its 64 KiB slot.
  std::memcpy(buffer, BankData(slot, 0), info.BankLength[0]);
  TransformPayload(buffer, kBankSize, info.ScrambleFlag == 1);
}

TImageIdentity ExtractImageIdentity(const std::uint8_t* buffer, std::size_t size) {
  TImageIdentity identity;
  // A block that would reach past the end of the buffer does not count.
  for (std::size_t p = 0; p + kIdentityBlockSpan <= size; ++p) {
    if (!IsIdentityBlockAt(buffer + p)) continue;
    identity.Found = true;
    const std::uint8_t* text = buffer + p + kIdentityTextOffset;
    std::size_t n = 0;
    while (n < kIdentityTextSize && text[n] != 0) ++n;
    identity.IdentityString.assign(text, text + n);
    identity.FamilyCode = {buffer[p + kFamilyCodeOffset], buffer[p + kFamilyCodeOffset + 1]};
    break;
  }
  // Without an identity block of its own the load has no product to test: the marker is only
  // looked for when this buffer names the special model.
  if (!identity.Found) return identity;
  constexpr std::size_t kModelChars = sizeof kSpecialModel - 1;
  if (identity.IdentityString.size() < kProductOffsetInText + kModelChars ||
      identity.IdentityString.compare(kProductOffsetInText, kModelChars, kSpecialModel) != 0) {
    return identity;
  }
  for (std::size_t p = 0; p + kDesignMarkerSize <= size; ++p) {
    if (IsDesignMarkerAt(buffer + p)) {
      identity.DesignMarkerFound = true;
      break;
    }
  }
  return identity;
}

}  // namespace omra
