// The image container, the identity search and the payload transform on hostile bytes: whatever
// a slot holds, nothing is read outside it, and the transform keeps its inverse property.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/identity.h"
#include "image/ofs_builder.h"
#include "image/ofs_image.h"
#include "image/transform.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace omra;
  FuzzedDataProvider input(data, size);
  const std::uint8_t fill = input.ConsumeIntegral<std::uint8_t>();
  const auto transform_length = input.ConsumeIntegralInRange<std::size_t>(0, kBankSize);

  // A slot: the input's bytes over a fill, the header first. A short heap copy of exactly the
  // slot size lets the address sanitizer see any read past its end.
  std::vector<std::uint8_t> slot(kImageSize, fill);
  const std::vector<std::uint8_t> rest = input.ConsumeRemainingBytes<std::uint8_t>();
  std::copy_n(rest.begin(), std::min(rest.size(), slot.size()), slot.begin());
  // Spread what follows the header over the banks, so that bank data is reached too.
  if (rest.size() > kHeaderSize) {
    for (std::size_t b = 0; b < kBankSlots; ++b) {
      const std::size_t at = kHeaderSize + b * kBankSize;
      const std::size_t n = std::min(rest.size() - kHeaderSize, kBankSize);
      std::copy_n(rest.begin() + static_cast<std::ptrdiff_t>(kHeaderSize), n, slot.begin() + at);
    }
  }

  const TImageSlots slots{slot.data(), slot.data()};
  const int count = CountImageSlots(slots);
  Require(count == 0 || count == 2);
  TImageInfo info{};
  LoadImageHeader(slot.data(), info);
  std::array<std::uint8_t, kBankSize> bank0{};
  LoadPlainBank0(slot.data(), info, bank0.data());
  const TImageIdentity identity = ExtractImageIdentity(bank0.data(), bank0.size());
  Require(identity.IdentityString.size() <= 28);
  Require(!identity.DesignMarkerFound || identity.Found);
  if (IsImageUsable(info)) {
    (void)ImagePlainChecksum(slot.data());
    for (std::size_t b = 0; b < info.BankCount; ++b) {
      Require(PlainBankData(slot.data(), b).size() == info.BankLength[b]);
    }
  }

  // The transform over a 64 KiB buffer: the first byte becomes the starting offset, and for data
  // that begins with it, a second pass gives the data back.
  std::vector<std::uint8_t> buffer(kBankSize);
  std::copy_n(slot.begin() + static_cast<std::ptrdiff_t>(kHeaderSize), kBankSize, buffer.begin());
  const std::vector<std::uint8_t> before = buffer;
  TransformPayload(buffer.data(), transform_length, true);
  if (transform_length == 0) {
    Require(buffer == before);
  } else {
    Require(buffer[0] == kTransformStartOffset);
    if (before[0] == kTransformStartOffset) {
      TransformPayload(buffer.data(), transform_length, true);
      Require(buffer == before);
    }
  }
  return 0;
}
