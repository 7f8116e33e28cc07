/*
 * Builds the pieces a virtual drive is described with: ready-made Fault values for the common
 * injected failures, edits of a DriveConfig's memory banks, configuration block and firmware area,
 * and standard INQUIRY data. Memory banks stay empty until something is written, and SetMemory
 * goes through HeldMemoryBank, so a bank becomes a full 64 KiB of FFh before any byte lands in it.
 */
#include "sim/drive_config.h"

#include <algorithm>

#include "image/identity.h"
#include "platform/inquiry.h"

namespace omra::sim {

namespace {

// Writes exactly `width` bytes: the text cut to the width, or the text followed by spaces up to
// it.
void PutText(std::uint8_t* dest, std::string_view text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    dest[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : static_cast<std::uint8_t>(' ');
  }
}

}  // namespace

Fault Fault::CheckCondition(std::uint8_t opcode_value, Sense sense_value, int occurrence_value) {
  Fault f;
  f.opcode = opcode_value;
  f.sense = sense_value;
  f.occurrence = occurrence_value;
  return f;
}

Fault Fault::Trigger(Sense sense_value, int occurrence_value) {
  Fault f;
  f.target = FaultTarget::kTrigger;
  // The FlashWrite opcode that trigger faults are described as matching.
  f.opcode = 0x5A;
  f.sense = sense_value;
  f.occurrence = occurrence_value;
  return f;
}

Fault Fault::NeverCompletes(std::uint8_t opcode_value, int occurrence_value) {
  Fault f;
  f.opcode = opcode_value;
  f.action = FaultAction::kNeverCompletes;
  f.occurrence = occurrence_value;
  return f;
}

Fault Fault::IoctlError(std::uint8_t opcode_value, std::uint32_t code, std::uint8_t status_value,
                        int occurrence_value) {
  Fault f;
  f.opcode = opcode_value;
  f.action = FaultAction::kIoctlError;
  f.error_code = code;
  f.status = status_value;
  f.sense = kSenseNone;
  f.occurrence = occurrence_value;
  return f;
}

DriveConfig::DriveConfig() = default;

void DriveConfig::FillDriveMemory(std::uint8_t value) {
  for (auto& bank : memory) {
    // An empty bank already reads as FFh, so filling with the erased value drops every bank
    // instead of holding 512 KiB of FFh.
    if (value == kErasedByte) {
      bank.clear();
    } else {
      bank.assign(kDriveBankSize, value);
    }
  }
}

std::vector<std::uint8_t>& DriveConfig::HeldMemoryBank(std::size_t bank) {
  auto& held = memory.at(bank);
  // Grows with FFh and keeps what was already written; memory.at throws std::out_of_range for a
  // bank of 8 or more.
  if (held.size() != kDriveBankSize) held.resize(kDriveBankSize, kErasedByte);
  return held;
}

void DriveConfig::SetMemory(std::uint8_t bank, std::uint16_t address,
                            const std::vector<std::uint8_t>& bytes) {
  if (bank >= kDriveBanks) return;
  auto& dest = HeldMemoryBank(bank);
  // Clipped at the bank end: 32 bytes at address 0xFFF0 write only the first 16.
  const std::size_t n = std::min(bytes.size(), kDriveBankSize - address);
  std::copy_n(bytes.begin(), n, dest.begin() + address);
}

void DriveConfig::SetConfigRegion(std::uint8_t bank, std::uint16_t start, std::uint16_t length) {
  // Replaces any earlier block with 64 KiB of zeros; start and length are stored big-endian, so
  // start 0xE000 gives bytes 5-6 as E0 00.
  config_block.assign(kDriveBankSize, 0);
  config_block[0] = 0x55;
  config_block[1] = 0xDD;
  config_block[4] = bank;
  config_block[5] = static_cast<std::uint8_t>(start >> 8);
  config_block[6] = static_cast<std::uint8_t>(start);
  config_block[7] = static_cast<std::uint8_t>(length >> 8);
  config_block[8] = static_cast<std::uint8_t>(length);
}

std::vector<std::uint8_t> FirmwareMarkerBytes(FirmwareMarker marker) {
  const std::string_view text = marker == FirmwareMarker::kOdd ? kOddMarkerText : kDesignMarkerText;
  std::vector<std::uint8_t> bytes;
  for (char c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    // A zero after each character gives UTF-16LE for ASCII text, so the result is twice the text's
    // length.
    bytes.push_back(0);
  }
  return bytes;
}

void DriveConfig::PlaceFirmwareMarker(FirmwareMarker marker, std::size_t offset) {
  const auto bytes = FirmwareMarkerBytes(marker);
  // A marker that would end past the firmware area is skipped without notice; the area only grows,
  // padded with zeros, and never shrinks.
  if (offset + bytes.size() > kFirmwareAreaSize) return;
  if (firmware_area.size() < offset + bytes.size()) firmware_area.resize(offset + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(),
            firmware_area.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::array<std::uint8_t, 96> BuildInquiryData(std::string_view vendor, std::string_view product,
                                              std::string_view revision,
                                              std::array<char, 2> family) {
  std::array<std::uint8_t, 96> data{};
  data[0] = 0x05;  // CD/DVD device
  data[1] = 0x80;  // removable medium
  data[2] = 0x00;
  data[3] = 0x02;  // response data format
  data[4] = 0x5B;  // 96 bytes in all
  // The vendor field takes every byte from the identity offset up to the product field.
  PutText(&data[kInquiryIdentityOffset], vendor, kIdentityProductOffset);
  PutText(&data[kInquiryIdentityOffset + kIdentityProductOffset], product, kIdentityProductLength);
  PutText(&data[kInquiryRevisionOffset], revision, kIdentityRevisionLength);
  data[kInquiryFamilyOffset] = static_cast<std::uint8_t>(family[0]);
  data[kInquiryFamilyOffset + 1] = static_cast<std::uint8_t>(family[1]);
  return data;
}

}  // namespace omra::sim
