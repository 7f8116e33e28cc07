#include "image/identity.h"

#include <cstring>

#include "image/transform.h"
#include "platform/inquiry.h"

namespace omra {

namespace {}  // namespace

bool IsIdentityBlockAt(const std::uint8_t* p) {
  return p[0] == 0x05 && p[1] == 0x80 && p[2] == 0x00 && (p[4] == 0x1F || p[4] == 0x5B);
}

void LoadPlainBank0(const std::uint8_t* slot, const TImageInfo& info, std::uint8_t* buffer) {
  std::memset(buffer, 0, kBankSize);
  // BankLength is a 16-bit field, so bank 0's data never reaches past its 64 KiB slot.
  std::memcpy(buffer, BankData(slot, 0), info.BankLength[0]);
  TransformPayload(buffer, kBankSize, info.ScrambleFlag == 1);
}

TImageIdentity ExtractImageIdentity(const std::uint8_t* buffer, std::size_t size) {
  TImageIdentity identity;
  // A block that would reach past the end of the buffer does not count.
  for (std::size_t p = 0; p + kIdentityBlockSize <= size; ++p) {
    if (!IsIdentityBlockAt(buffer + p)) continue;
    identity.Found = true;
    const std::uint8_t* text = buffer + p + kInquiryIdentityOffset;
    std::size_t n = 0;
    while (n < kIdentityTextLength && text[n] != 0) ++n;
    identity.IdentityString.assign(text, text + n);
    identity.FamilyCode = {buffer[p + kInquiryFamilyOffset], buffer[p + kInquiryFamilyOffset + 1]};
    break;
  }
  // Without an identity block of its own the load has no product to test: the marker is only
  // looked for when this buffer names the special model.
  if (!identity.Found) return identity;
  constexpr std::size_t kModelChars = sizeof kSpecialModel - 1;
  if (identity.IdentityString.size() < kIdentityProductOffset + kModelChars ||
      identity.IdentityString.compare(kIdentityProductOffset, kModelChars, kSpecialModel) != 0) {
    return identity;
  }
  for (std::size_t p = 0; p + kDesignMarkerSize <= size; ++p) {
    if (MatchesWideText(buffer, size, p, kDesignMarkerText)) {
      identity.DesignMarkerFound = true;
      break;
    }
  }
  return identity;
}

bool MatchesWideText(const std::uint8_t* buffer, std::size_t size, std::size_t pos,
                     std::string_view text) {
  if (pos > size || 2 * text.size() > size - pos) return false;
  for (std::size_t c = 0; c < text.size(); ++c) {
    if (buffer[pos + 2 * c] != static_cast<std::uint8_t>(text[c]) || buffer[pos + 2 * c + 1] != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace omra
