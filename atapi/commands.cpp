// TAtapi: the standard drive commands and the vendor flash commands. Every command copies its
// template from the one constant table, writes its parameters into the copy (big-endian) and
// sends it.
#include <array>
#include <cstddef>

#include "atapi/tatapi.h"
#include "platform/bytes.h"

namespace omra {

namespace {

// Each enumerator is the row index of its template in kTemplates, so the order here must match the
// table's row order, and kTemplateCount sizes the table; a new command needs an enumerator and a
// row at the same position.
enum TemplateIndex : std::size_t {
  kTestUnitReady,
  kInquiry,
  kRequestSense,
  kEjectMedium,
  kStopUnit,
  kStopPlayScan,
  kModeSenseCapabilities,
  kGetEventStatus,
  kFlashWrite,
  kReadMemoryA,
  kReadMemoryB,
  kReadConfigBlock,
  kWriteMemory,
  kReadFirmwareArea,
  kTemplateCount
};

constexpr std::uint8_t kSig0 = kVendorSignature[0];
constexpr std::uint8_t kSig1 = kVendorSignature[1];

// Vendor commands ride on the MODE SENSE (10) operation code: 5A 00 page signature sub-command.
constexpr std::array<Cdb, kTemplateCount> kTemplates = {{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // TEST UNIT READY
    {0x12, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // INQUIRY, 50
    {0x03, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // REQUEST SENSE, 14
    {0x1B, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // eject the tray
    {0x1B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // stop the disc
    {0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // STOP PLAY/SCAN
    {0x5A, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},  // page 2Ah, 256
    {0x4A, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // events, polled
    {0x5A, 0x00, 0x38, kSig0, kSig1, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // flash write
    {0x5A, 0x00, 0x32, kSig0, kSig1, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // memory read A
    {0x5A, 0x00, 0x38, kSig0, kSig1, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // memory read B
    {0x5A, 0x00, 0x38, kSig0, kSig1, 0xA3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // config block
    {0x5A, 0x00, 0x38, kSig0, kSig1, 0xA2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // memory write
    {0x5A, 0x00, 0x33, kSig0, kSig1, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // firmware read
}};

// Returns the template by value, so a command can write its parameters into the copy without
// touching the constant table.
Cdb Template(TemplateIndex index) {
  return kTemplates[index];
}

}  // namespace

// The commands without data pass a null buffer, length zero and kDirNone. Every command here goes
// through SendCommand, so a gate given to TAtapi can refuse any of them.
std::uint8_t TAtapi::TestUnitReady() {
  return SendCommand(Template(kTestUnitReady), nullptr, 0, kDirNone);
}

std::uint8_t TAtapi::Inquiry(std::uint8_t* buffer) {
  return SendCommand(Template(kInquiry), buffer, kInquiryLength, kDirIn);
}

std::uint8_t TAtapi::RequestSense(std::uint8_t* buffer) {
  return SendCommand(Template(kRequestSense), buffer, kRequestSenseLength, kDirIn);
}

std::uint8_t TAtapi::EjectMedium() {
  return SendCommand(Template(kEjectMedium), nullptr, 0, kDirNone);
}

std::uint8_t TAtapi::StopUnit() {
  return SendCommand(Template(kStopUnit), nullptr, 0, kDirNone);
}

std::uint8_t TAtapi::StopPlayScan() {
  return SendCommand(Template(kStopPlayScan), nullptr, 0, kDirNone);
}

std::uint8_t TAtapi::ModeSenseCapabilities(std::uint8_t* buffer) {
  return SendCommand(Template(kModeSenseCapabilities), buffer, kModeSenseLength, kDirIn);
}

std::uint8_t TAtapi::GetEventStatus(std::uint8_t* buffer, std::uint8_t event_class,
                                    std::uint16_t length) {
  // The event class goes in byte 4, and the same length is written to bytes 7-8 and used as the
  // transfer length: 8 gives cdb[7] = 00h, cdb[8] = 08h and an 8-byte read.
  Cdb cdb = Template(kGetEventStatus);
  cdb[4] = event_class;
  PutBe16(&cdb[7], length);
  return SendCommand(cdb, buffer, length, kDirIn);
}

std::uint8_t TAtapi::FlashWrite(std::uint8_t* buffer, std::uint8_t mode, std::uint8_t selector,
                                std::uint16_t length, std::uint16_t checksum) {
  // The mode goes in byte 6, the selector in byte 7, the length in bytes 8-9 and the checksum in
  // bytes 10-11; checksum 1234h gives cdb[10] = 12h, cdb[11] = 34h. The length also sets how many
  // bytes are sent from the buffer.
  Cdb cdb = Template(kFlashWrite);
  cdb[6] = mode;
  cdb[7] = selector;
  PutBe16(&cdb[8], length);
  PutBe16(&cdb[10], checksum);
  return SendCommand(cdb, buffer, length, kDirOut);
}

std::uint8_t TAtapi::ReadMemoryA(std::uint8_t* buffer, std::uint8_t bank, std::uint16_t address) {
  // The address goes in bytes 6-7 and the bank in byte 8. Both memory reads transfer
  // kMemoryReadLength (256) bytes whatever the address.
  Cdb cdb = Template(kReadMemoryA);
  PutBe16(&cdb[6], address);
  cdb[8] = bank;
  return SendCommand(cdb, buffer, kMemoryReadLength, kDirIn);
}

std::uint8_t TAtapi::ReadMemoryB(std::uint8_t* buffer, std::uint8_t bank, std::uint16_t address) {
  // Same layout as ReadMemoryA except the bank goes in byte 9, leaving byte 8 at zero.
  Cdb cdb = Template(kReadMemoryB);
  PutBe16(&cdb[6], address);
  cdb[9] = bank;
  return SendCommand(cdb, buffer, kMemoryReadLength, kDirIn);
}

std::uint8_t TAtapi::ReadConfigBlock(std::uint8_t* buffer) {
  return SendCommand(Template(kReadConfigBlock), buffer, kConfigBlockLength, kDirIn);
}

std::uint8_t TAtapi::WriteMemory(std::uint8_t* buffer, std::uint8_t bank, std::uint32_t address,
                                 std::uint8_t length) {
  // The bank goes in byte 7 and the one-byte length in byte 11, which is also the transfer length,
  // so at most 255 bytes go out per command.
  Cdb cdb = Template(kWriteMemory);
  cdb[7] = bank;
  // Only the low 16 bits of the address reach the drive: 12345h is sent as 23h 45h.
  PutBe16(&cdb[8], static_cast<std::uint16_t>(address & 0xFFFF));
  cdb[11] = length;
  return SendCommand(cdb, buffer, length, kDirOut);
}

std::uint8_t TAtapi::ReadFirmwareArea(std::uint8_t* buffer, std::uint16_t length) {
  Cdb cdb = Template(kReadFirmwareArea);
  // The length goes in bytes 8-9 and is also the number of bytes read into the buffer.
  PutBe16(&cdb[8], length);
  return SendCommand(cdb, buffer, length, kDirIn);
}

}  // namespace omra
