/*
 * Tests the image-header reader: the 16-byte magic check, slot counting, the decoding of the
 * 64-byte header into TImageInfo, bank addressing and the bank-count limit. The header fields sit
 * at fixed offsets: a 24-byte label, the type at 24, the scramble flag at 25, a 16-bit checksum at
 * 32, a 16-bit bank count at 34 and eight 16-bit bank lengths from 36. Banks follow at 64, each
 * 65536 bytes long. Images come from BuildTemplate, whose bank b is filled with byte b, and
 * ImageWithMagic overwrites only the first 16 bytes.
 */
#include "image/ofs_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/ofs_builder.h"

namespace omra {
namespace {

// memcpy of exactly 16 bytes keeps embedded zero and 0xFF bytes that a string copy would stop at
// or mangle.
ByteVector ImageWithMagic(const char* magic) {
  ByteVector image = BuildTemplate();
  std::memcpy(image.data(), magic, 16);
  return image;
}

// Offsets 4 and 9 are the separators, and any byte there is accepted, including zero and 0xFF.
TEST(ImageMagic, ComparesFourteenLettersAndIgnoresTheTwoSpaces) {
  EXPECT_TRUE(HasImageMagic(ImageWithMagic("OMRA FILE SYSTEM").data()));
  EXPECT_TRUE(HasImageMagic(ImageWithMagic("OMRA_FILE_SYSTEM").data()));
  EXPECT_TRUE(HasImageMagic(ImageWithMagic("OMRA\0FILE\xffSYSTEM").data()));
  EXPECT_FALSE(HasImageMagic(ImageWithMagic("OMRA FILE TEMP2M").data()));
  EXPECT_FALSE(HasImageMagic(nullptr));
  // Any one of the 14 letters changed: no image.
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 9) continue;
    ByteVector image = ImageWithMagic("OMRA FILE SYSTEM");
    // XOR with 0x20 flips a letter's case, for example 'O' (0x4F) becomes 'o' (0x6F), so the
    // comparison is case-sensitive.
    image[i] ^= 0x20;
    EXPECT_FALSE(HasImageMagic(image.data())) << "letter at offset " << i;
  }
}

// Slot 2 counts only when slot 1 has the magic. A good slot 2 behind a broken or template slot 1
// gives 0. Separators in slot 2 are ignored just as in slot 1.
TEST(CountImageSlots, CountsSlotTwoOnlyBehindAnImageInSlotOne) {
  const ByteVector image = ImageWithMagic("OMRA FILE SYSTEM");
  const ByteVector image_other_spaces = ImageWithMagic("OMRA-FILE-SYSTEM");
  const ByteVector templ = BuildTemplate();
  ByteVector broken = ImageWithMagic("OMRA FILE SYSTEM");
  broken[15] = 'N';
  struct Case {
    const ByteVector* slot1;
    const ByteVector* slot2;
    int expected;
  };
  const std::vector<Case> cases = {
      {&image, &templ, 1},  {&image, &image, 2}, {&image, &image_other_spaces, 2},
      {&broken, &image, 0}, {&templ, &image, 0}, {&templ, &templ, 0},
      {&image, &broken, 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TImageSlots slots{cases[i].slot1->data(), cases[i].slot2->data()};
    EXPECT_EQ(CountImageSlots(slots), cases[i].expected) << "case " << i;
  }
}

TEST(LoadImageHeader, ReadsEveryFieldLittleEndian) {
  // Space filler means any field not written below would read 0x20 or 0x2020.
  ByteVector image(kImageSize, 0x20);
  std::memcpy(image.data(), "OMRA FILE SYSTEM\0       ", 24);
  image[24] = 0x31;
  image[25] = 0x01;
  // Little-endian pairs: 0x50, 0xF0 give the checksum 0xF050, and 0x03, 0x00 give the count 3.
  image[32] = 0x50;
  image[33] = 0xF0;
  image[34] = 0x03;
  image[35] = 0x00;
  const std::uint16_t lengths[8] = {0xA520, 0x7960, 0x0001, 0xFFFF, 0x2020, 0x2020, 0x0100, 0x00FF};
  for (std::size_t b = 0; b < 8; ++b) {
    image[36 + 2 * b] = static_cast<std::uint8_t>(lengths[b]);
    image[37 + 2 * b] = static_cast<std::uint8_t>(lengths[b] >> 8);
  }
  TImageInfo info;
  LoadImageHeader(image.data(), info);
  EXPECT_EQ(info.ImageType, 0x31);
  EXPECT_EQ(info.ScrambleFlag, 0x01);
  EXPECT_EQ(info.Checksum, 0xF050);
  EXPECT_EQ(info.BankCount, 3);
  for (std::size_t b = 0; b < 8; ++b) EXPECT_EQ(info.BankLength[b], lengths[b]) << b;
}

// The label is copied up to the first zero among its 24 bytes and the rest is zeroed. With no
// zero, all 24 bytes are kept and no terminator follows.
TEST(LoadImageHeader, LabelStopsAtTheFirstZeroAndClearsTheRest) {
  struct Case {
    const char* header24;  // the first 24 bytes of the slot
    std::string label;
  };
  const std::vector<Case> cases = {
      {"OMRA FILE SYSTEM\0       ", "OMRA FILE SYSTEM"},  // the carried image
      {"OMRA FILE SYSTEM\0XYZ\xff\x01\x02\x03", "OMRA FILE SYSTEM"},
      {"OMRA FILE SYSTEM12345678", "OMRA FILE SYSTEM12345678"},  // all 24, no terminator
      {"OMRA\0FILE SYSTEM1234567", "OMRA"},
      {"\0MRA FILE SYSTEM1234567", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "case " << &c - cases.data() << ", label '" << c.label << "'");
    ByteVector image(kImageSize, 0x20);
    std::memcpy(image.data(), c.header24, 24);
    TImageInfo info;
    // 'Q' stands in for a previous label, so the test shows the load clears bytes it does not
    // copy.
    std::memset(info.Label, 'Q', sizeof info.Label);  // left over from an earlier load
    LoadImageHeader(image.data(), info);
    EXPECT_EQ(std::string(info.Label, c.label.size()), c.label);
    for (std::size_t i = c.label.size(); i < 24; ++i) {
      EXPECT_EQ(info.Label[i], '\0') << c.label << " at " << i;
    }
  }
}

// Bank b starts at 64 + b * 65536. Its first and last bytes both equal b, so neighbouring banks
// neither overlap nor leave a gap.
TEST(BankData, AddressesEachBankAfterTheHeader) {
  const ByteVector templ = BuildTemplate();
  for (std::size_t b = 0; b < kBankSlots; ++b) {
    const std::uint8_t* bank = BankData(templ.data(), b);
    EXPECT_EQ(bank - templ.data(), static_cast<std::ptrdiff_t>(64 + b * 65536));
    EXPECT_EQ(bank[0], b);
    EXPECT_EQ(bank[65535], b);
  }
}

// Counts up to 8 pass and 9 or more fail. 0x2020 is what a count field left as spaces reads as.
TEST(IsImageUsable, RefusesMoreThanEightBanks) {
  for (std::uint16_t count : {0, 1, 2, 8}) {
    TImageInfo info;
    info.BankCount = count;
    EXPECT_TRUE(IsImageUsable(info)) << count;
  }
  for (std::uint16_t count : {9, 0x2020, 0xFFFF}) {
    TImageInfo info;
    info.BankCount = count;
    EXPECT_FALSE(IsImageUsable(info)) << count;
  }
}

}  // namespace
}  // namespace omra
