#include "image/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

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

TEST(TransformPayload, FollowsTheKeySequenceGroupByGroup) {
  // Two groups over zeros: the first key is buffer[0] + the start offset, the next the first
  // key times the multiplier.
  auto bank = std::make_unique<Bank>();
  bank->fill(0);
  TransformPayload(bank->data(), kTransformGroupSize + 1, true);
  const auto key0 = static_cast<std::uint8_t>(kTransformStartOffset);
  const auto key1 = static_cast<std::uint8_t>(key0 * kTransformKeyMultiplier);
  for (std::size_t j = 0; j < kTransformGroupSize; ++j) {
    EXPECT_EQ((*bank)[j], static_cast<std::uint8_t>(key0 + j * kTransformPositionStep)) << j;
    EXPECT_EQ((*bank)[kTransformGroupSize + j],
              static_cast<std::uint8_t>(key1 + j * kTransformPositionStep))
        << j;
  }
  EXPECT_EQ((*bank)[2 * kTransformGroupSize], 0) << "the third group is not started";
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
