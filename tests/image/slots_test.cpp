// The two slots built into the program: the demo image and the empty template.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "image/identity.h"
#include "image/ofs_builder.h"
#include "image/ofs_image.h"
#include "image/transform.h"
#include "platform/bytes.h"

namespace omra {
namespace {

// Ties the built-in slot 1 byte for byte to BuildDemoImage, so any change to the builder changes
// this slot.
TEST(BuiltInSlots, SlotOneIsTheDemoImage) {
  const std::uint8_t* slot = BuiltInSlots().Slot1;
  ASSERT_NE(slot, nullptr);
  const ByteVector demo = BuildDemoImage();
  ASSERT_EQ(demo.size(), kImageSize);
  EXPECT_TRUE(std::equal(demo.begin(), demo.end(), slot));

  // The stored label is followed by one zero and seven spaces. The load turns all eight trailing
  // bytes into zeros.
  EXPECT_EQ(std::string(slot, slot + 24), std::string("OMRA FILE SYSTEM\0       ", 24));
  TImageInfo info;
  LoadImageHeader(slot, info);
  EXPECT_EQ(std::string(info.Label, 24), std::string("OMRA FILE SYSTEM") + std::string(8, '\0'));
  EXPECT_EQ(info.ImageType, 0x20);
  EXPECT_EQ(info.ScrambleFlag, 1);
  EXPECT_EQ(info.Checksum, 0xF050);
  EXPECT_EQ(info.BankCount, 2);
  EXPECT_EQ(info.BankLength[0], 0xA520);
  EXPECT_EQ(info.BankLength[1], 0x7960);
  // Banks past BankCount keep space-filled lengths (0x2020), and the image is still usable with
  // BankCount 2.
  for (std::size_t b = 2; b < 8; ++b) EXPECT_EQ(info.BankLength[b], 0x2020) << b;
  // The header bytes between the fields are space filler.
  for (std::size_t i : {26, 27, 28, 29, 30, 31, 52, 57, 63}) EXPECT_EQ(slot[i], 0x20) << i;
  EXPECT_TRUE(IsImageUsable(info));
  // Slot 2 is the template without the magic, so only one slot counts.
  EXPECT_EQ(CountImageSlots(BuiltInSlots()), 1);

  // Filler after each bank's data and in the unused banks is zero.
  for (std::size_t at : {std::size_t{64 + 0xA520}, std::size_t{64 + kBankSize - 1},
                         64 + kBankSize + 0x7960, 64 + 2 * kBankSize, kImageSize - 1}) {
    EXPECT_EQ(slot[at], 0) << at;
  }
}

TEST(BuiltInSlots, SlotOneVerifiesAgainstItsChecksum) {
  // The drive sums the bytes as the bank transfer sends them: each bank transformed over its
  // BankLength in a 64 KiB buffer.
  const std::uint8_t* slot = BuiltInSlots().Slot1;
  TImageInfo info;
  LoadImageHeader(slot, info);
  // Summed in 32 bits and then cut to the low 16, which is what the header stores.
  std::uint32_t sum = 0;
  auto buffer = std::make_unique<std::array<std::uint8_t, kBankSize>>();
  for (std::size_t b = 0; b < info.BankCount; ++b) {
    std::copy_n(BankData(slot, b), info.BankLength[b], buffer->begin());
    // The transform runs only when ScrambleFlag is 1, and only over BankLength.
    TransformPayload(buffer->data(), info.BankLength[b], info.ScrambleFlag == 1);
    // After the transform, each bank begins with kTransformStartOffset.
    EXPECT_EQ((*buffer)[0], kTransformStartOffset) << b;
    for (std::size_t i = 0; i < info.BankLength[b]; ++i) sum += (*buffer)[i];
  }
  EXPECT_EQ(static_cast<std::uint16_t>(sum), 0xF050);
  EXPECT_EQ(static_cast<std::uint16_t>(sum), info.Checksum);
}

TEST(BuiltInSlots, SlotOneNamesAW0FamilyDrive) {
  const std::uint8_t* slot = BuiltInSlots().Slot1;
  TImageInfo info;
  LoadImageHeader(slot, info);
  auto buffer = std::make_unique<std::array<std::uint8_t, kBankSize>>();
  // The identity is read from bank 0 as LoadPlainBank0 restores it, not from the stored bytes.
  LoadPlainBank0(slot, info, buffer->data());
  const TImageIdentity identity = ExtractImageIdentity(buffer->data(), buffer->size());
  ASSERT_TRUE(identity.Found);
  EXPECT_EQ(identity.IdentityString, "OMRA    DRV-0001P       1.10");
  EXPECT_EQ(identity.FamilyCode, (std::array<std::uint8_t, 2>{'W', '0'}));
  EXPECT_FALSE(identity.DesignMarkerFound);
  // The plain bank 0 the identity search sees is the one the bank transfer sends.
  const ByteVector plain0 = DemoPlainBanks()[0];
  EXPECT_TRUE(std::equal(plain0.begin(), plain0.end(), buffer->begin()));
}

// The template has a different magic, header bytes from 16 are 0xBB, and every byte of bank b is
// b. ASSERT stops at the first bad byte instead of reporting up to 64 KiB failures per bank.
TEST(BuiltInSlots, SlotTwoIsTheEmptyTemplate) {
  const std::uint8_t* slot = BuiltInSlots().Slot2;
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(std::string(slot, slot + 16), "OMRA FILE TEMP2M");
  EXPECT_FALSE(HasImageMagic(slot));
  for (std::size_t i = 16; i < kHeaderSize; ++i) ASSERT_EQ(slot[i], 0xBB) << i;
  for (std::size_t b = 0; b < kBankSlots; ++b) {
    const std::uint8_t* bank = BankData(slot, b);
    for (std::size_t i = 0; i < kBankSize; ++i) ASSERT_EQ(bank[i], b) << "bank " << b << " " << i;
  }
}

}  // namespace
}  // namespace omra
