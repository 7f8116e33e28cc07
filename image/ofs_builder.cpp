/*
 * Builds OFS image bytes from plain bank data and reads them back the way the program does.
 * BuildOfsImage lays a space-filled header and each bank into a zeroed kImageSize buffer, passing
 * every bank through TransformBank when scrambling. PlainBankData and ImagePlainChecksum parse a
 * slot with LoadImageHeader and run the same transform, so a built image gives back its plain
 * banks and checksum. MakeIdentityBlock, DesignMarkerBytes and MakePlainBank0 assemble test bank
 * 0s, and DemoPlainBanks pads its second bank so the sum reaches kDemoChecksum. Filler comes from
 * a seeded xorshift generator whose identity-block patterns are broken afterwards.
 */
#include "image/ofs_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "image/transform.h"
#include "platform/bytes.h"
#include "platform/inquiry.h"

namespace omra {

namespace {

constexpr std::uint8_t kSpace = 0x20;
// Only the template's header keeps this byte after the magic, because every bank area is then
// overwritten with its index.
constexpr std::uint8_t kTemplateFill = 0xBB;

void SetError(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
}

// A small deterministic generator for the filler that stands in for code.
class XorShift32 {
 public:
  // A zero seed would give only zero bytes; each seed passed in this file is nonzero.
  explicit XorShift32(std::uint32_t seed) : state_(seed) {}
  std::uint8_t NextByte() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Returns bits 11 to 18 of the new state rather than its low byte.
    return static_cast<std::uint8_t>(state_ >> 11);
  }

 private:
  std::uint32_t state_;
};

// Breaks every identity-block pattern (05 80 00 ?? 1F/5B) inside [from, to) so that only the
// blocks placed on purpose are found.
void BreakIdentityPatterns(ByteVector& data, std::size_t from, std::size_t to) {
  // A pattern needs bytes p to p+4, so one that would straddle `to` is not checked. Only byte 1
  // changes, to 0x81, which can be neither the 0x80 nor the last byte of another pattern, so one
  // forward pass leaves none behind.
  for (std::size_t p = from; p + 5 <= to; ++p) {
    if (data[p] == 0x05 && data[p + 1] == 0x80 && data[p + 2] == 0x00 &&
        (data[p + 4] == 0x1F || data[p + 4] == 0x5B)) {
      data[p + 1] = 0x81;
    }
  }
}

void FillCode(ByteVector& data, std::size_t from, std::size_t to, std::uint32_t seed) {
  XorShift32 rng(seed);
  for (std::size_t i = from; i < to; ++i) data[i] = rng.NextByte();
  BreakIdentityPatterns(data, from, to);
}

void PutText(ByteVector& data, std::size_t at, std::string_view text) {
  // There is no bounds check: the caller must keep at + text.size() within data.
  std::copy(text.begin(), text.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
}

void PutPadded(std::uint8_t* out, std::size_t size, std::string_view text) {
  // Text longer than `size` is cut; shorter text is padded with spaces, e.g. vendor "OMRA" in 8
  // bytes becomes "OMRA" and four spaces.
  std::memset(out, kSpace, size);
  std::memcpy(out, text.data(), std::min(size, text.size()));
}

}  // namespace

std::uint16_t PlainChecksum(const std::vector<ByteVector>& plain_banks) {
  // Summed in 32 bits and cut to 16, so the result is the byte sum modulo 65536.
  std::uint32_t sum = 0;
  for (const auto& bank : plain_banks) {
    for (std::uint8_t byte : bank) sum += byte;
  }
  return static_cast<std::uint16_t>(sum);
}

ByteVector TransformBank(const ByteVector& data) {
  // The transform runs over a zeroed 64 KiB buffer as the program's does. Data longer than
  // kBankSize is cut, and only `length` bytes are transformed and returned.
  auto buffer = std::make_unique<std::array<std::uint8_t, kBankSize>>();
  buffer->fill(0);
  const std::size_t length = std::min(data.size(), kBankSize);
  std::copy_n(data.begin(), length, buffer->begin());
  TransformPayload(buffer->data(), length, true);
  return ByteVector(buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(length));
}

ByteVector BuildOfsImage(const std::vector<ByteVector>& plain_banks, bool scramble,
                         std::optional<std::uint16_t> checksum, std::string* error) {
  if (plain_banks.empty() || plain_banks.size() > kBankSlots) {
    SetError(error, "an image holds 1 to 8 banks");
    return {};
  }
  for (const auto& bank : plain_banks) {
    if (bank.size() > kMaxBankLength) {
      SetError(error, "a bank holds at most 65535 bytes");
      return {};
    }
    if (scramble && !bank.empty() && bank[0] != kTransformStartOffset) {
      SetError(error,
               "a scrambled bank must begin with the transform's starting offset, or its stored "
               "bytes would not transform back into the plain ones");
      return {};
    }
  }
  ByteVector image(kImageSize, 0);
  std::uint8_t* header = image.data();
  std::memset(header, kSpace, kHeaderSize);
  std::memcpy(header, kImageMagic, 16);
  header[16] = 0;  // ends the label: one zero byte, then seven spaces
  header[24] = 0x20;
  header[25] = scramble ? 1 : 0;
  // The default is computed from the plain banks, not from the stored scrambled bytes.
  PutLe16(header + 32, checksum.value_or(PlainChecksum(plain_banks)));
  PutLe16(header + 34, static_cast<std::uint16_t>(plain_banks.size()));
  for (std::size_t b = 0; b < plain_banks.size(); ++b) {
    const ByteVector& plain = plain_banks[b];
    // Entries past BankCount are never written and keep the header's spaces, so they read as
    // 0x2020.
    PutLe16(header + 36 + 2 * b, static_cast<std::uint16_t>(plain.size()));
    // TransformBank keeps the length, so a stored bank fills exactly as many bytes of its slot as
    // its length entry says; the rest of the slot stays zero.
    const ByteVector stored = scramble ? TransformBank(plain) : plain;
    std::copy(stored.begin(), stored.end(),
              image.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + b * kBankSize));
  }
  return image;
}

ByteVector BuildTemplate() {
  ByteVector image(kImageSize, kTemplateFill);
  std::memcpy(image.data(), kTemplateMagic, 16);
  for (std::size_t b = 0; b < kBankSlots; ++b) {
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + b * kBankSize), kBankSize,
                static_cast<std::uint8_t>(b));
  }
  return image;
}

std::array<std::uint8_t, kIdentityBlockSize> MakeIdentityBlock(std::string_view vendor,
                                                               std::string_view product,
                                                               std::string_view revision,
                                                               std::array<std::uint8_t, 2> family) {
  std::array<std::uint8_t, kIdentityBlockSize> block{};
  block[0] = 0x05;  // CD/DVD device
  block[1] = 0x80;  // removable medium
  block[2] = 0x00;
  block[3] = 0x02;
  block[4] = 0x1F;  // 36-byte INQUIRY data
  PutPadded(block.data() + kInquiryIdentityOffset, kIdentityProductOffset, vendor);
  PutPadded(block.data() + kInquiryIdentityOffset + kIdentityProductOffset, kIdentityProductLength,
            product);
  PutPadded(block.data() + kInquiryRevisionOffset, kIdentityRevisionLength, revision);
  block[kInquiryFamilyOffset] = family[0];
  block[kInquiryFamilyOffset + 1] = family[1];
  return block;
}

std::array<std::uint8_t, kDesignMarkerSize> DesignMarkerBytes() {
  constexpr std::string_view kText = kDesignMarkerText;
  std::array<std::uint8_t, kDesignMarkerSize> marker{};
  for (std::size_t i = 0; i < kText.size(); ++i) {
    marker[2 * i] = static_cast<std::uint8_t>(kText[i]);
  }
  return marker;
}

ByteVector MakePlainBank0(const std::array<std::uint8_t, kIdentityBlockSize>& block,
                          bool design_marker, std::size_t length) {
  // Without the marker the bank needs 0x40 + 40 = 0x68 bytes, with it 0x200 + 28 = 0x21C. A
  // request for 0x10 is therefore raised to 0x68.
  const std::size_t shortest = design_marker ? kPlainBank0DesignMarkerOffset + kDesignMarkerSize
                                             : kPlainBank0IdentityOffset + kIdentityBlockSize;
  length = std::clamp<std::size_t>(length, shortest, kMaxBankLength);
  ByteVector bank(length, 0);
  // The seed includes the length, so banks of different lengths get different filler.
  FillCode(bank, 0, length, 0x0BADC0DEu + static_cast<std::uint32_t>(length));
  bank[0] = kTransformStartOffset;
  // The block is copied after FillCode, so BreakIdentityPatterns cannot touch it.
  std::copy(block.begin(), block.end(), bank.begin() + kPlainBank0IdentityOffset);
  if (design_marker) {
    const auto marker = DesignMarkerBytes();
    std::copy(marker.begin(), marker.end(), bank.begin() + kPlainBank0DesignMarkerOffset);
  }
  return bank;
}

std::vector<ByteVector> DemoPlainBanks() {
  // Bank 0: boot header, vector table, the identity block the drive reports once it runs this
  // firmware, the version text, two tables and a code area.
  ByteVector bank0(kDemoBank0Length, 0);
  bank0[0] = kTransformStartOffset;
  PutText(bank0, 1, "OMRA W0 BOOT");
  for (std::size_t v = 0; v < 16; ++v) {
    // Sixteen entries step by 0x0130: entry 0 is 0x0400, entry 15 is 0x15D0.
    PutLe16(bank0.data() + 0x10 + 2 * v, static_cast<std::uint16_t>(0x0400 + v * 0x0130));
  }
  PutLe16(bank0.data() + 0x30, kDemoBank0Length);
  PutLe16(bank0.data() + 0x32, kDemoBank1Length);
  const auto block = MakeIdentityBlock("OMRA", "DRV-0001P", "1.10", kDemoFamilyCode);
  std::copy(block.begin(), block.end(), bank0.begin() + 0x40);
  PutText(bank0, 0x80, "DRV-0001P firmware 1.10 - demo build, drives the simulator only");
  PutText(bank0, 0xC0, "Build 2003-04-07 W0 family, 8 banks flash, 2 used");
  for (std::size_t i = 0; i < 256; ++i) {  // an 8-bit CRC table
    std::uint8_t c = static_cast<std::uint8_t>(i);
    for (int k = 0; k < 8; ++k) {
      // A CRC-8 table with polynomial 0x07: for i = 1 the bit reaches 0x80 after seven shifts, and
      // the eighth gives 0x07.
      c = static_cast<std::uint8_t>((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
    }
    bank0[0x100 + i] = c;
  }
  for (std::size_t i = 0; i < 32; ++i) {  // a speed table: 4x steps, 16-bit kB/s
    // Entry i is 704 × (i + 1): 704 for i = 0, 22528 for i = 31, within 16 bits.
    PutLe16(bank0.data() + 0x200 + 2 * i, static_cast<std::uint16_t>(176 * 4 * (i + 1)));
  }
  FillCode(bank0, 0x400, bank0.size(), 0x5EED0001u);

  // Bank 1: data header, message texts, a code area and the padding that brings the checksum
  // of both banks to kDemoChecksum.
  ByteVector bank1(kDemoBank1Length, 0);
  bank1[0] = kTransformStartOffset;
  PutText(bank1, 1, "OMRA W0 DATA");
  PutText(bank1, 0x20, "MEDIUM ERROR\0NOT READY\0WRITE PROTECT\0TRAY OPEN\0");
  constexpr std::size_t kPadding = 258;  // 258 x 255 > 65535: any sum can be reached
  const std::size_t pad_at = bank1.size() - kPadding;
  FillCode(bank1, 0x100, pad_at, 0x5EED0002u);
  std::vector<ByteVector> banks{bank0, bank1};
  // The padding is still zero here, so this is what it must add, modulo 65536 through the 16-bit
  // cast.
  std::uint32_t rest = static_cast<std::uint16_t>(kDemoChecksum - PlainChecksum(banks));
  for (std::size_t i = pad_at; i < bank1.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(std::min<std::uint32_t>(rest, 0xFF));
    // bank1 was copied into `banks`, so the padding goes into the returned copy. Bytes are taken
    // greedily: a rest of 600 gives 255, 255, 90 and then zeros.
    banks[1][i] = byte;
    rest -= byte;
  }
  return banks;
}

ByteVector BuildDemoImage() {
  // Both demo banks begin with kTransformStartOffset, so the scrambled build is accepted.
  return BuildOfsImage(DemoPlainBanks(), true, kDemoChecksum);
}

ByteVector PlainBankData(const std::uint8_t* slot, std::size_t bank) {
  if (bank >= kBankSlots) return {};
  TImageInfo info;
  LoadImageHeader(slot, info);
  const std::uint8_t* data = BankData(slot, bank);
  // Only a ScrambleFlag of 1 transforms; any other value returns the stored bytes unchanged.
  ByteVector bytes(data, data + info.BankLength[bank]);
  return info.ScrambleFlag == 1 ? TransformBank(bytes) : bytes;
}

std::uint16_t ImagePlainChecksum(const std::uint8_t* slot) {
  TImageInfo info;
  LoadImageHeader(slot, info);
  std::vector<ByteVector> banks;
  // A header whose BankCount exceeds eight is still read, but for eight banks only.
  const std::size_t count = std::min<std::size_t>(info.BankCount, kBankSlots);
  for (std::size_t b = 0; b < count; ++b) banks.push_back(PlainBankData(slot, b));
  return PlainChecksum(banks);
}

}  // namespace omra
