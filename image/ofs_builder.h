#pragma once
// Building OFS images: the packager's side of the container. Used by the image tool, by the
// build (the demo image and the empty template that fill the two slots) and by tests that need
// images of their own. Functions report bad input by an empty result, never by an exception.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/identity.h"
#include "image/ofs_image.h"

namespace omra {

using ByteVector = std::vector<std::uint8_t>;

inline constexpr std::size_t kMaxBankLength = 65535;  // BankLength is a 16-bit field
// Where MakePlainBank0 puts the identity block, and the design marker when asked for.
inline constexpr std::size_t kPlainBank0IdentityOffset = 0x40;
inline constexpr std::size_t kPlainBank0DesignMarkerOffset = 0x200;

// The demo image carried in slot 1 by default.
inline constexpr std::uint16_t kDemoChecksum = 0xF050;
inline constexpr std::uint16_t kDemoBank0Length = 0xA520;
inline constexpr std::uint16_t kDemoBank1Length = 0x7960;
inline constexpr std::array<std::uint8_t, 2> kDemoFamilyCode = {'W', '0'};

// 16-bit sum of the bytes of every bank (the sum the drive reads back after the flash).
std::uint16_t PlainChecksum(const std::vector<ByteVector>& plain_banks);

// Runs the payload transform over `data` as the program does for one bank: the bytes sit at the
// start of a zeroed 64 KiB buffer and data.size() bytes are transformed; the result has
// data.size() bytes. For data whose first byte is kTransformStartOffset this both scrambles plain
// data and unscrambles the stored bytes. At most kBankSize bytes are used.
ByteVector TransformBank(const ByteVector& data);

// A whole kImageSize-byte image of 1 to 8 plain banks (each at most 65,535 bytes): magic
// "OMRA FILE SYSTEM", label bytes 16-23 a zero byte and seven spaces, ImageType 0x20,
// ScrambleFlag 1 (scramble) or 0, Checksum (by default the PlainChecksum of the banks), BankCount,
// the lengths, 0x2020 in unused length entries, space filler in the header and zeros after each
// bank's data. With `scramble`, every non-empty bank must begin with kTransformStartOffset (only
// then do the stored bytes transform back into the plain ones). On bad input the result is empty
// and `error` (when given) says why.
ByteVector BuildOfsImage(const std::vector<ByteVector>& plain_banks, bool scramble,
                         std::optional<std::uint16_t> checksum = std::nullopt,
                         std::string* error = nullptr);

// The empty template: "OMRA FILE TEMP2M", 48 bytes 0xBB, then bank b filled with the byte b.
ByteVector BuildTemplate();

// The plain banks of the demo image and the demo image itself (scrambled, Checksum 0xF050).
std::vector<ByteVector> DemoPlainBanks();
ByteVector BuildDemoImage();

// A 40-byte INQUIRY-like identity block: 05 80 00 02 1F, then vendor (8), product (16) and
// revision (4) padded with spaces, and the family code at bytes 38-39.
std::array<std::uint8_t, kIdentityBlockSize> MakeIdentityBlock(std::string_view vendor,
                                                               std::string_view product,
                                                               std::string_view revision,
                                                               std::array<std::uint8_t, 2> family);

// "OMRALAB Design" as UTF-16LE bytes.
std::array<std::uint8_t, kDesignMarkerSize> DesignMarkerBytes();

// A plain bank 0 of `length` bytes (raised to 0x68, or with the marker 0x21C, when shorter;
// at most 65,535) that begins with kTransformStartOffset,
// holds `block` at kPlainBank0IdentityOffset, the design marker at kPlainBank0DesignMarkerOffset
// when asked, and deterministic filler that holds no identity block or marker of its own.
ByteVector MakePlainBank0(const std::array<std::uint8_t, kIdentityBlockSize>& block,
                          bool design_marker, std::size_t length = 0x1000);

// Bank b's data of an image as the program uses it: BankLength[b] bytes, transformed when the
// ScrambleFlag is 1. Empty for b >= 8.
ByteVector PlainBankData(const std::uint8_t* slot, std::size_t bank);

// PlainChecksum over the banks below BankCount (at most eight) of an image.
std::uint16_t ImagePlainChecksum(const std::uint8_t* slot);

}  // namespace omra
