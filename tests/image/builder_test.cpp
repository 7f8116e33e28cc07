/*
 * Checks how OFS images are built and read back. BuildOfsImage lays a fixed 64-byte header and up
 * to eight banks into an image of kImageSize, storing each bank plain or scrambled, and the tests
 * read the banks back through PlainBankData and ImagePlainChecksum. Input it cannot hold gives an
 * empty image and an error text. MakePlainBank0 puts an identity block, and optionally a design
 * marker, into a plain bank 0 that ExtractImageIdentity can read.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "image/identity.h"
#include "image/ofs_builder.h"
#include "image/transform.h"
#include "platform/bytes.h"

namespace omra {
namespace {

// Makes a repeatable bank in which byte i is seed + 3*i cut to a byte, then byte 0 is replaced by
// first. For example, size 3, first 7 and seed 1 give 7, 4, 7.
ByteVector Bank(std::size_t size, std::uint8_t first, std::uint8_t seed) {
  ByteVector bank(size);
  for (std::size_t i = 0; i < size; ++i) bank[i] = static_cast<std::uint8_t>(seed + i * 3);
  if (size > 0) bank[0] = first;
  return bank;
}

TEST(BuildOfsImage, WritesTheHeaderAndStoresTheBanks) {
  // The sizes include 65535, the largest the 16-bit size field can hold; every bank starts with
  // kTransformStartOffset, as scrambling requires.
  const std::vector<ByteVector> banks = {Bank(100, kTransformStartOffset, 1),
                                         Bank(0x7001, kTransformStartOffset, 2),
                                         Bank(65535, kTransformStartOffset, 3)};
  for (bool scramble : {false, true}) {
    const ByteVector image = BuildOfsImage(banks, scramble);
    ASSERT_EQ(image.size(), kImageSize);
    // The header has a 16-byte signature; byte 25 is the scramble flag, 32 the little-endian
    // checksum, 34 the bank count, and from 36 eight 16-bit bank sizes. Bank b's data starts at 64
    // + b*kBankSize.
    EXPECT_EQ(std::string(image.begin(), image.begin() + 16), "OMRA FILE SYSTEM");
    EXPECT_EQ(ByteVector(image.begin() + 16, image.begin() + 24),
              (ByteVector{0, ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
    EXPECT_EQ(image[24], 0x20);
    EXPECT_EQ(image[25], scramble ? 1 : 0);
    EXPECT_EQ(ByteVector(image.begin() + 26, image.begin() + 32), ByteVector(6, ' '));
    EXPECT_EQ(GetLe16(&image[32]), PlainChecksum(banks));
    EXPECT_EQ(GetLe16(&image[34]), 3);
    EXPECT_EQ(GetLe16(&image[36]), 100);
    EXPECT_EQ(GetLe16(&image[38]), 0x7001);
    EXPECT_EQ(GetLe16(&image[40]), 65535);
    // Each unused size slot holds two space bytes, which read as 0x2020.
    for (std::size_t b = 3; b < 8; ++b) EXPECT_EQ(GetLe16(&image[36 + 2 * b]), 0x2020);
    EXPECT_EQ(ByteVector(image.begin() + 52, image.begin() + 64), ByteVector(12, ' '));
    for (std::size_t b = 0; b < banks.size(); ++b) {
      EXPECT_EQ(PlainBankData(image.data(), b), banks[b]) << b;
      // When scrambled, the stored bytes differ from the plain ones, yet PlainBankData above still
      // returns the plain bank.
      const bool stored_plain =
          std::equal(banks[b].begin(), banks[b].end(), image.begin() + 64 + b * kBankSize);
      EXPECT_EQ(stored_plain, !scramble) << b;
    }
    // Filler after each bank's data and in the unused banks: zeros (the last group of a
    // scrambled bank must not leak into it).
    EXPECT_EQ(image[64 + 100], 0);
    EXPECT_EQ(image[64 + 100 + kTransformGroupSize], 0);
    EXPECT_EQ(image[64 + kBankSize + 0x7001], 0);
    // This is the first byte of bank slot 4; only slots 0 to 2 are used.
    EXPECT_EQ(image[64 + 4 * kBankSize], 0);
    EXPECT_EQ(ImagePlainChecksum(image.data()), PlainChecksum(banks));
  }
}

TEST(BuildOfsImage, RefusesWhatNoImageCanHold) {
  struct Case {
    const char* name;
    std::vector<ByteVector> banks;
    bool scramble;
  };
  // Nine banks exceed the eight size slots, and 65536 does not fit in 16 bits.
  const std::vector<Case> cases = {
      {"no bank", {}, false},
      {"nine banks", std::vector<ByteVector>(9, ByteVector{kTransformStartOffset}), false},
      {"bank of 65536 bytes", {Bank(65536, 0, 0)}, false},
      {"scrambled bank not starting with the start offset",
       {Bank(10, kTransformStartOffset, 0), Bank(10, kTransformStartOffset + 1, 0)},
       true},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_TRUE(BuildOfsImage(c.banks, c.scramble, std::nullopt, &error).empty()) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // The start-offset rule is about scrambling only; an empty bank has no first byte.
  EXPECT_FALSE(BuildOfsImage({Bank(10, 0x00, 0)}, false).empty());
  // The empty second bank has no first byte to check, so scrambling still accepts it.
  EXPECT_FALSE(BuildOfsImage({Bank(10, kTransformStartOffset, 0), ByteVector{}}, true).empty());
}

TEST(BuildOfsImage, KeepsAGivenChecksum) {
  // The given checksum is stored as it is, in place of the computed one.
  const ByteVector image = BuildOfsImage({Bank(64, kTransformStartOffset, 9)}, true, 0x1234);
  EXPECT_EQ(GetLe16(&image[32]), 0x1234);
}

TEST(MakePlainBank0, HoldsTheIdentityAndOptionallyTheMarker) {
  const auto block = MakeIdentityBlock("OMRA", "DRV-0004P", "2.00", {'W', '4'});
  EXPECT_EQ(block[0], 0x05);
  EXPECT_EQ(block[4], 0x1F);
  for (bool marker : {false, true}) {
    const ByteVector bank = MakePlainBank0(block, marker, 0x3000);
    ASSERT_EQ(bank.size(), 0x3000u);
    EXPECT_EQ(bank[0], kTransformStartOffset);
    ByteVector buffer(kBankSize, 0);
    std::copy(bank.begin(), bank.end(), buffer.begin());
    const TImageIdentity identity = ExtractImageIdentity(buffer.data(), buffer.size());
    // The vendor is padded to 8 characters and the product to 16, giving "OMRA    " and "DRV-0004P
    // ".
    EXPECT_EQ(identity.IdentityString, "OMRA    DRV-0004P       2.00");
    EXPECT_EQ(identity.DesignMarkerFound, marker);
  }
  // Too short for what it must hold: raised to just fit it.
  EXPECT_EQ(MakePlainBank0(block, false, 0x10).size(),
            kPlainBank0IdentityOffset + kIdentityBlockSize);
  EXPECT_EQ(MakePlainBank0(block, true, 0x10).size(),
            kPlainBank0DesignMarkerOffset + kDesignMarkerSize);
}

}  // namespace
}  // namespace omra
