#pragma once
// The OFS image: a 64-byte header and eight 64 KiB banks, carried in two read-only slots.
#include <array>
#include <cstddef>
#include <cstdint>

namespace omra {

inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kBankSize = 65536;
inline constexpr std::size_t kBankSlots = 8;
inline constexpr std::size_t kImageSize = kHeaderSize + kBankSlots * kBankSize;  // 524,352

inline constexpr char kImageMagic[] = "OMRA FILE SYSTEM";
inline constexpr char kTemplateMagic[] = "OMRA FILE TEMP2M";

// The header fields of the image in use.
struct TImageInfo {
  char Label[24] = {};
  std::uint8_t ImageType = 0;
  std::uint8_t ScrambleFlag = 0;
  std::uint16_t Checksum = 0;
  std::uint16_t BankCount = 0;
  std::array<std::uint16_t, 8> BankLength{};
};

// The two slots the program carries (or, in the simulator, the images a scenario carries).
struct TImageSlots {
  const std::uint8_t* Slot1 = nullptr;  // kImageSize bytes
  const std::uint8_t* Slot2 = nullptr;  // kImageSize bytes
};

// The slots built into this program.
TImageSlots BuiltInSlots();

// The 14 letters of "OMRA FILE SYSTEM" (offsets 4 and 9 are not compared).
bool HasImageMagic(const std::uint8_t* slot);
// 0, 1 or 2: how many slots hold an image.
int CountImageSlots(const TImageSlots& images);
// Copies the slot's header into `info`.
void LoadImageHeader(const std::uint8_t* slot, TImageInfo& info);
// Bank b of a slot: its data are the first BankLength[b] bytes from here.
const std::uint8_t* BankData(const std::uint8_t* slot, std::size_t bank);
// A header that the bank transfer and the verification may use: at most eight banks.
bool IsImageUsable(const TImageInfo& info);

}  // namespace omra
