#include "image/ofs_image.h"

#include <cstring>

#include "platform/bytes.h"

namespace omra {

namespace {

// Offsets of the header fields (all multi-byte fields little-endian).
constexpr std::size_t kLabelSize = 24;
constexpr std::size_t kImageTypeOffset = 24;
constexpr std::size_t kScrambleFlagOffset = 25;
constexpr std::size_t kChecksumOffset = 32;
constexpr std::size_t kBankCountOffset = 34;
constexpr std::size_t kBankLengthOffset = 36;

}  // namespace

bool HasImageMagic(const std::uint8_t* slot) {
  if (slot == nullptr) return false;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 9) continue;  // the two spaces are not compared
    if (slot[i] != static_cast<std::uint8_t>(kImageMagic[i])) return false;
  }
  return true;
}

int CountImageSlots(const TImageSlots& images) {
  if (!HasImageMagic(images.Slot1)) return 0;
  return HasImageMagic(images.Slot2) ? 2 : 1;
}

void LoadImageHeader(const std::uint8_t* slot, TImageInfo& info) {
  // The label is a string of at most 24 characters: it ends at the first zero byte and the rest
  // stays zero.
  std::memset(info.Label, 0, sizeof info.Label);
  for (std::size_t i = 0; i < kLabelSize && slot[i] != 0; ++i) {
    info.Label[i] = static_cast<char>(slot[i]);
  }
  info.ImageType = slot[kImageTypeOffset];
  info.ScrambleFlag = slot[kScrambleFlagOffset];
  info.Checksum = GetLe16(slot + kChecksumOffset);
  info.BankCount = GetLe16(slot + kBankCountOffset);
  for (std::size_t b = 0; b < info.BankLength.size(); ++b) {
    info.BankLength[b] = GetLe16(slot + kBankLengthOffset + 2 * b);
  }
}

const std::uint8_t* BankData(const std::uint8_t* slot, std::size_t bank) {
  return slot + kHeaderSize + bank * kBankSize;
}

bool IsImageUsable(const TImageInfo& info) {
  return info.BankCount <= kBankSlots;
}

}  // namespace omra
