#include "image/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "image/ofs_builder.h"
#include "image/ofs_image.h"

namespace omra {
namespace {

using Bank = std::array<std::uint8_t, kBankSize>;

// A 64 KiB buffer of varied bytes, as callers hand over.
std::unique_ptr<Bank> VariedBank(std::uint8_t first) {
  auto bank = std::make_unique<Bank>();
  for (std::size_t i = 0; i < bank->size(); ++i) {
    (*bank)[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) * 13 + 1);
  }
  (*bank)[0] = first;
  return bank;
}

TEST(TransformPayload, DisabledOrEmptyChangesNothing) {
  const auto original = VariedBank(0x33);
  auto bank = std::make_unique<Bank>(*original);
  TransformPayload(bank->data(), kBankSize, false);
  EXPECT_EQ(*bank, *original);
  TransformPayload(bank->data(), 0, true);
  EXPECT_EQ(*bank, *original);
}

// Fixed bytes and what the transform makes of their first 40: every constant and the order of the
// operations shows in these bytes. The third group runs on to byte 47; bytes 48 and 49 stay.
TEST(TransformPayload, TurnsFixedBytesIntoExactlyTheseBytes) {
  constexpr std::array<std::uint8_t, 50> kInput = {
      0xDC, 0x04, 0x65, 0xAA, 0x1F, 0xAD, 0x1D, 0x5A, 0xDA, 0xE5,  //
      0xAC, 0x1B, 0x1E, 0x5F, 0x13, 0x70, 0x79, 0x6C, 0xFD, 0x10,  //
      0xFF, 0x19, 0xAF, 0x60, 0x1D, 0x04, 0xAC, 0xB4, 0x1D, 0x02,  //
      0x2B, 0x46, 0x78, 0x73, 0x3A, 0xF2, 0xDF, 0x5F, 0xAE, 0xB7,  //
      0x08, 0x59, 0xD1, 0xEE, 0x39, 0x10, 0xCB, 0x48, 0x95, 0xB5,
  };
  constexpr std::array<std::uint8_t, 50> kExpected = {
      0x5A, 0x4F, 0x0B, 0xE3, 0x8B, 0x1A, 0xC7, 0xA7, 0x44, 0x56,  //
      0xAC, 0x5A, 0x74, 0x50, 0xB9, 0x79, 0x29, 0x53, 0xDF, 0xE9,  //
      0x17, 0x1A, 0xA1, 0x0D, 0x6D, 0xA3, 0x18, 0x2D, 0xE1, 0x19,  //
      0x0D, 0x0F, 0x6E, 0x90, 0xE6, 0x4B, 0x7B, 0x18, 0xE6, 0xFA,  //
      0xC6, 0x92, 0x37, 0x37, 0x09, 0x4F, 0xB1, 0x51, 0x95, 0xB5,
  };
  auto bank = std::make_unique<Bank>();
  bank->fill(0);
  std::copy(kInput.begin(), kInput.end(), bank->begin());
  TransformPayload(bank->data(), 40, true);
  for (std::size_t i = 0; i < kExpected.size(); ++i) EXPECT_EQ((*bank)[i], kExpected[i]) << i;
}

// The demo image carried in slot 1 is built with the transform: its bytes pin the transform over
// whole banks (FNV-1a, 64 bits).
TEST(TransformPayload, DemoImageKeepsItsBytes) {
  const ByteVector image = BuildDemoImage();
  ASSERT_EQ(image.size(), kImageSize);
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const std::uint8_t byte : image) {
    hash ^= byte;
    hash *= 0x100000001B3u;
  }
  EXPECT_EQ(hash, 0xF924E8C7C87720B6u);
}

TEST(TransformPayload, ByteZeroAlwaysBecomesTheStartOffset) {
  for (int first = 0; first < 256; ++first) {
    auto bank = VariedBank(static_cast<std::uint8_t>(first));
    TransformPayload(bank->data(), 1, true);
    EXPECT_EQ((*bank)[0], kTransformStartOffset) << first;
  }
}

TEST(TransformPayload, IsItsOwnInverseExactlyWhenByteZeroIsTheStartOffset) {
  for (std::size_t length : {std::size_t{1}, std::size_t{17}, std::size_t{4096}, kBankSize}) {
    const auto plain = VariedBank(kTransformStartOffset);
    auto bank = std::make_unique<Bank>(*plain);
    TransformPayload(bank->data(), length, true);
    EXPECT_NE(*bank, *plain) << length;
    TransformPayload(bank->data(), length, true);
    EXPECT_EQ(*bank, *plain) << length;

    const auto other = VariedBank(static_cast<std::uint8_t>(kTransformStartOffset + 1));
    auto twice = std::make_unique<Bank>(*other);
    TransformPayload(twice->data(), length, true);
    TransformPayload(twice->data(), length, true);
    EXPECT_NE(*twice, *other) << length;
  }
}

TEST(TransformPayload, AStartedGroupRunsToItsEnd) {
  const auto original = VariedBank(0x10);
  for (std::size_t length : {std::size_t{1}, kTransformGroupSize - 1, kTransformGroupSize,
                             kTransformGroupSize + 1, kBankSize - 1}) {
    const std::size_t rounded =
        (length + kTransformGroupSize - 1) / kTransformGroupSize * kTransformGroupSize;
    auto bank = std::make_unique<Bank>(*original);
    auto whole_groups = std::make_unique<Bank>(*original);
    TransformPayload(bank->data(), length, true);
    TransformPayload(whole_groups->data(), rounded, true);
    // The same as running over whole groups: the bytes after `length` in the last group change,
    // and nothing after that group does.
    EXPECT_EQ(*bank, *whole_groups) << length;
    EXPECT_NE((*bank)[rounded - 1], (*original)[rounded - 1]) << length;
    EXPECT_TRUE(std::equal(bank->begin() + static_cast<std::ptrdiff_t>(rounded), bank->end(),
                           original->begin() + static_cast<std::ptrdiff_t>(rounded)))
        << length;
  }
}

TEST(TransformPayload, ResultWithinLengthDoesNotDependOnHowFarItRuns) {
  // The bank transfer runs over BankLength, the identity search over the whole 64 KiB: both see
  // the same bytes within BankLength.
  const auto original = VariedBank(0x77);
  auto short_run = std::make_unique<Bank>(*original);
  auto full_run = std::make_unique<Bank>(*original);
  TransformPayload(short_run->data(), 0xA520, true);
  TransformPayload(full_run->data(), kBankSize, true);
  EXPECT_TRUE(std::equal(short_run->begin(), short_run->begin() + 0xA520, full_run->begin()));
}

}  // namespace
}  // namespace omra
