/*
 * Tests ExtractImageIdentity and LoadPlainBank0. ExtractImageIdentity scans a plain 64 KiB bank-0
 * buffer for an identity block, takes its text and two-byte family code, and for one product also
 * looks for a UTF-16 design marker. LoadPlainBank0 copies bank 0 of a whole image into such a
 * buffer. The fixture keeps one heap buffer of filler, so a block or marker exists only where a
 * test writes it. Loops that place blocks at different offsets call Reset first, so blocks from
 * earlier cases are cleared. The blocks come from MakeIdentityBlock, so these tests also pin that
 * builder's layout.
 */
#include "image/identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/ofs_builder.h"
#include "image/transform.h"

namespace omra {
namespace {

using Bank = std::array<std::uint8_t, kBankSize>;
using Block = std::array<std::uint8_t, kIdentityBlockSize>;

// A plain 64 KiB bank-0 buffer of filler without any identity block.
class IdentitySearch : public ::testing::Test {
 protected:
  // Plain memcpy with no range check: callers keep at + size within kBankSize.
  void Put(std::size_t at, const std::uint8_t* bytes, std::size_t size) {
    std::memcpy(buffer_->data() + at, bytes, size);
  }
  void SetUp() override { Reset(); }
  // Filler bytes run 0x41 to 0x57 and repeat every 23 bytes (i = 0 gives 0x41, i = 22 gives 0x57,
  // i = 23 gives 0x41 again). No filler byte is zero, so no filler byte ends a string early.
  void Reset() {
    for (std::size_t i = 0; i < buffer_->size(); ++i) {
      (*buffer_)[i] = static_cast<std::uint8_t>(0x41 + i % 23);
    }
  }
  void PutBlock(std::size_t at, const Block& block) { Put(at, block.data(), block.size()); }
  void PutMarker(std::size_t at) {
    const auto marker = DesignMarkerBytes();
    Put(at, marker.data(), marker.size());
  }
  // Always searches the whole bank, so a test sees everything it placed anywhere in the buffer.
  TImageIdentity Extract() const { return ExtractImageIdentity(buffer_->data(), kBankSize); }

  std::unique_ptr<Bank> buffer_ = std::make_unique<Bank>();
};

// The reference block. Its text reads as three space-padded fields of 8, 16 and 4 characters, 28
// in all.
const Block kW0Block = MakeIdentityBlock("OMRA", "DRV-0001P", "1.10", {'W', '0'});
// Its product starts with "DRV-0004P", so a marker search runs when this block is found.
const Block kSpecialBlock = MakeIdentityBlock("OMRA", "DRV-0004P", "2.00", {'W', '4'});

TEST_F(IdentitySearch, FindsTheBlockAndTakesTextAndFamily) {
  PutBlock(0x1234, kW0Block);
  const TImageIdentity identity = Extract();
  ASSERT_TRUE(identity.Found);
  EXPECT_EQ(identity.IdentityString, "OMRA    DRV-0001P       1.10");
  EXPECT_EQ(identity.FamilyCode, (std::array<std::uint8_t, 2>{'W', '0'}));
  EXPECT_FALSE(identity.DesignMarkerFound);
}

// Each case changes one byte of a valid block at 0x300. Byte 3 is never looked at. Byte 4 matches
// only 0x1F and 0x5B of the tried values. A change to byte 0, 1 or 2 makes the block unrecognised.
TEST_F(IdentitySearch, RecognisesTheBlockByItsFirstFiveBytes) {
  struct Case {
    std::size_t byte;
    std::uint8_t value;
    bool matches;
  };
  const std::vector<Case> cases = {
      {3, 0x00, true},  {3, 0xFF, true},  {3, 0x05, true},  // byte 3 is not examined
      {4, 0x1F, true},  {4, 0x5B, true},                    // 36- or 96-byte INQUIRY data
      {4, 0x20, false}, {4, 0x00, false}, {4, 0x5A, false}, {2, 0x01, false},  // version not zero
      {1, 0x00, false}, {0, 0x00, false}, {0, 0x04, false},
  };
  for (const auto& c : cases) {
    Reset();
    Block block = kW0Block;
    block[c.byte] = c.value;
    PutBlock(0x300, block);
    EXPECT_EQ(Extract().Found, c.matches) << "byte " << c.byte << " = " << int{c.value};
  }
}

// The higher block is written first, so the block at the lower offset wins by its position, not by
// the order of writing.
TEST_F(IdentitySearch, TakesTheLowerOfTwoBlocks) {
  PutBlock(0x8000, MakeIdentityBlock("OMRA", "DRV-0002P", "1.00", {'W', '2'}));
  PutBlock(0x0800, kW0Block);
  const TImageIdentity identity = Extract();
  EXPECT_EQ(identity.IdentityString, "OMRA    DRV-0001P       1.10");
  EXPECT_EQ(identity.FamilyCode, (std::array<std::uint8_t, 2>{'W', '0'}));
}

TEST_F(IdentitySearch, AZeroByteShortensTheIdentityString) {
  struct Case {
    std::size_t zero_at;  // block offset of the zero byte
    std::string expected;
  };
  const std::vector<Case> cases = {
      {8, ""},
      {12, "OMRA"},
      {25, "OMRA    DRV-0001P"},
      {35, "OMRA    DRV-0001P       1.1"},
      {36, "OMRA    DRV-0001P       1.10"},  // after the text: no effect
  };
  // No Reset is needed here: each case rewrites the same 40 bytes at 0x100, which replaces the
  // previous case's zero. The text starts at block offset 8, so a zero at 8 gives "". A zero at 25
  // keeps 17 characters, and 36 is just past the 28-character text.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "zero at " << c.zero_at);
    Block block = kW0Block;
    block[c.zero_at] = 0;
    PutBlock(0x100, block);
    const TImageIdentity identity = Extract();
    EXPECT_TRUE(identity.Found);
    EXPECT_EQ(identity.IdentityString, c.expected) << c.zero_at;
  }
}

TEST_F(IdentitySearch, ABlockMustFitInsideTheBuffer) {
  // Byte 39 of the block is the last one read: a block at 64 KiB - 40 fits, one byte later it
  // would reach past the end.
  PutBlock(kBankSize - kIdentityBlockSize, kW0Block);
  EXPECT_TRUE(Extract().Found);
  Reset();
  // Only the first 39 bytes are written, starting one byte later than the last fitting place. The
  // block's opening bytes are all present, but its last byte would lie at kBankSize.
  Put(kBankSize - kIdentityBlockSize + 1, kW0Block.data(), kIdentityBlockSize - 1);
  EXPECT_FALSE(Extract().Found);
  // Also with a shorter buffer: the size given is the limit.
  Reset();
  PutBlock(100, kW0Block);
  // A block at 100 needs 100 + 40 = 140 bytes. A size of 139 cuts off its last byte, and a size of
  // 0 finds nothing.
  EXPECT_TRUE(ExtractImageIdentity(buffer_->data(), 140).Found);
  EXPECT_FALSE(ExtractImageIdentity(buffer_->data(), 139).Found);
  EXPECT_FALSE(ExtractImageIdentity(buffer_->data(), 0).Found);
}

// The marker is looked for only when the product field begins with "DRV-0004P". Extra characters
// after it still match, but the shorter "DRV-0004" does not. The marker is written at 0x9000, far
// from the block at 0x40.
TEST_F(IdentitySearch, LooksForTheDesignMarkerOnlyForTheSpecialModel) {
  struct Case {
    const char* product;
    bool marker;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"DRV-0004P", true, true},   {"DRV-0004PX", true, true},  // followed by any characters
      {"DRV-0004P", false, false}, {"DRV-0004", true, false},
      {"DRV-0001P", true, false},  // marker in an image of another product
  };
  for (const auto& c : cases) {
    Reset();
    PutBlock(0x40, MakeIdentityBlock("OMRA", c.product, "1.00", {'W', '4'}));
    if (c.marker) PutMarker(0x9000);
    EXPECT_EQ(Extract().DesignMarkerFound, c.expected) << c.product;
  }
}

TEST_F(IdentitySearch, TheMarkerIsUtf16AndMustFitInsideTheBuffer) {
  PutBlock(0x40, kSpecialBlock);
  // The same text with one byte per character does not match the two-byte-per-character marker.
  const char narrow[] = "OMRALAB Design";  // one byte per character
  Put(0x2000, reinterpret_cast<const std::uint8_t*>(narrow), sizeof narrow);
  EXPECT_FALSE(Extract().DesignMarkerFound);

  // The narrow text is still in the buffer. The marker placed at the very end fits exactly and is
  // found.
  PutMarker(kBankSize - kDesignMarkerSize);
  EXPECT_TRUE(Extract().DesignMarkerFound);

  Reset();
  PutBlock(0x40, kSpecialBlock);
  const auto marker = DesignMarkerBytes();
  // Shifted one byte later and cut short by one byte, the marker would need a byte past the end,
  // so it is not found.
  Put(kBankSize - kDesignMarkerSize + 1, marker.data(), kDesignMarkerSize - 1);
  EXPECT_FALSE(Extract().DesignMarkerFound);
}

// A marker with no block is ignored: Found and DesignMarkerFound stay false and the string stays
// empty.
TEST_F(IdentitySearch, WithoutAnIdentityBlockTheMarkerIsNotLookedFor) {
  PutMarker(0x200);
  const TImageIdentity identity = Extract();
  EXPECT_FALSE(identity.Found);
  EXPECT_FALSE(identity.DesignMarkerFound);
  EXPECT_TRUE(identity.IdentityString.empty());
}

// LoadPlainBank0 on a whole image.
struct LoadCase {
  std::uint8_t flag;
  // Selects the image built with the transform; only flag 1 is paired with it.
  bool transformed;
};

// In every case the loaded first 0x1000 bytes must equal the plain bank. Flag 1 pairs with the
// scrambled image, and flags 0, 0x20 and 2 pair with the plain image, so only flag 1 may undo the
// transform.
TEST(LoadPlainBank0, CopiesBankLengthBytesAndTransformsOnlyForFlagOne) {
  const ByteVector plain = MakePlainBank0(kW0Block, false, 0x1000);
  const ByteVector scrambled_image = BuildOfsImage({plain}, true);
  const ByteVector plain_image = BuildOfsImage({plain}, false);
  for (const LoadCase c :
       {LoadCase{1, true}, LoadCase{0, false}, LoadCase{0x20, false}, LoadCase{2, false}}) {
    ByteVector image = c.transformed ? scrambled_image : plain_image;
    image[25] = c.flag;
    // Bytes after BankLength[0] in the bank slot are never copied.
    std::fill(image.begin() + 64 + 0x1000, image.begin() + 64 + kBankSize, 0xEE);
    TImageInfo info;
    LoadImageHeader(image.data(), info);
    auto buffer = std::make_unique<Bank>();
    // 0x99 makes any buffer byte the load leaves unwritten show in the comparison.
    buffer->fill(0x99);
    LoadPlainBank0(image.data(), info, buffer->data());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), buffer->begin())) << int{c.flag};
    // Beyond the data: zeros, or for a scrambled image the transformed zeros.
    auto expected_rest = std::make_unique<Bank>();
    expected_rest->fill(0);
    std::copy(plain.begin(), plain.end(), expected_rest->begin());
    if (c.transformed) {
      TransformPayload(expected_rest->data(), kBankSize, true);  // plain -> stored
      // Repeats the load's zero fill after the copied 0x1000 bytes. The second transform over the
      // whole bank then gives the bytes beyond the data, while the first 0x1000 come back as
      // plain.
      std::fill(expected_rest->begin() + 0x1000, expected_rest->end(), 0);
      TransformPayload(expected_rest->data(), kBankSize, true);  // stored -> what the load sees
    }
    EXPECT_EQ(*buffer, *expected_rest) << int{c.flag};
    // Whatever the flag, the loaded buffer yields the reference identity.
    EXPECT_EQ(ExtractImageIdentity(buffer->data(), kBankSize).IdentityString,
              "OMRA    DRV-0001P       1.10");
  }
}

}  // namespace
}  // namespace omra
