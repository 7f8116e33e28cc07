/*
 * Simulates a drive that answers CDBs against its config and the virtual clock. Execute first
 * calls Update to finish a programming whose time has passed, then gives configured faults, a
 * pending unit attention and finally the opcode handler the chance to answer, and keeps the
 * resulting sense for REQUEST SENSE. Vendor pages read and write memory banks, stage flash images
 * per bank, and accept a trigger that commits staged banks. An accepted trigger starts a
 * programming period during which commands report busy; after it come a tray-open window and an
 * optional unit attention. Writes, triggers and fault match counts are kept for inspection.
 */
#include "sim/virtual_drive.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "atapi/tatapi.h"
#include "image/identity.h"
#include "platform/bytes.h"
#include "platform/inquiry.h"

namespace omra::sim {

namespace {

constexpr std::uint8_t kOpTestUnitReady = 0x00;
constexpr std::uint8_t kOpRequestSense = 0x03;
constexpr std::uint8_t kOpInquiry = 0x12;
constexpr std::uint8_t kOpStartStop = 0x1B;
constexpr std::uint8_t kOpEventStatus = 0x4A;
constexpr std::uint8_t kOpStopPlayScan = 0x4E;
constexpr std::uint8_t kOpModeSense10 = 0x5A;

constexpr std::uint8_t kPageCapabilities = 0x2A;
constexpr std::uint8_t kPageFlash = 0x38;
constexpr std::uint8_t kPageMemoryA = 0x32;
constexpr std::uint8_t kPageFirmware = 0x33;

// Every memory read returns this many bytes, zero-filled past the end of the bank.
constexpr std::size_t kMemoryReadSize = 256;
constexpr std::uint16_t kOwnBytesAddress = 0xE000;  // the drive's own 16 bytes in bank 1
constexpr std::size_t kOwnBytes = 16;

// Truncates or pads with spaces to exactly width: "ABC" at width 8 becomes "ABC     ".
std::string Fit(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// These pages go to Vendor instead of ModeSense; Vendor checks the signature bytes itself.
bool IsVendorPage(std::uint8_t page) {
  return page == kPageFlash || page == kPageMemoryA || page == kPageFirmware;
}

// Reads an INQUIRY-like identity block from the drive's new bank 0.
std::optional<DriveIdentity> FindIdentity(const std::vector<std::uint8_t>& bank) {
  // The first offset that IsIdentityBlockAt accepts wins; with none, nullopt means Update keeps
  // the current identity.
  for (std::size_t p = 0; p + kIdentityBlockSize <= bank.size(); ++p) {
    if (!IsIdentityBlockAt(&bank[p])) continue;
    const auto text = [&bank, p](std::size_t offset, std::size_t length) {
      return std::string(reinterpret_cast<const char*>(&bank[p + offset]), length);
    };
    DriveIdentity id;
    id.vendor = text(kInquiryIdentityOffset, kIdentityProductOffset);
    id.product = text(kInquiryIdentityOffset + kIdentityProductOffset, kIdentityProductLength);
    id.revision = text(kInquiryRevisionOffset, kIdentityRevisionLength);
    id.family = {static_cast<char>(bank[p + kInquiryFamilyOffset]),
                 static_cast<char>(bank[p + kInquiryFamilyOffset + 1])};
    return id;
  }
  return std::nullopt;
}

}  // namespace

// Identity strings get the INQUIRY widths 8, 16 and 4, and each fault starts with a match count of
// zero.
VirtualDrive::VirtualDrive(DriveConfig config, VirtualClock& clock)
    : config_(std::move(config)), clock_(clock) {
  // Memory banks are taken in full on first use (most runs read a few blocks of one bank).
  for (auto& bank : config_.memory) {
    // resize truncates a longer bank or fills a shorter one with kErasedByte; an empty bank stays
    // empty and reads as erased.
    if (!bank.empty() && bank.size() != kDriveBankSize) bank.resize(kDriveBankSize, kErasedByte);
  }
  identity_.vendor = Fit(config_.vendor, 8);
  identity_.product = Fit(config_.product, 16);
  identity_.revision = Fit(config_.revision, 4);
  identity_.family = config_.family;
  for (const auto& f : config_.faults) faults_.push_back({f, 0});
}

// An out-of-range bank gets a reference to a static empty optional, so callers always receive a
// valid reference.
const std::optional<std::vector<std::uint8_t>>& VirtualDrive::StagedBank(std::size_t bank) const {
  static const std::optional<std::vector<std::uint8_t>> kNone;
  return bank < staged_.size() ? staged_[bank] : kNone;
}

// at() throws for a bank beyond config_.memory; an empty bank reads as a shared all-erased bank.
const std::vector<std::uint8_t>& VirtualDrive::MemoryBank(std::size_t bank) const {
  static const std::vector<std::uint8_t> kErased(kDriveBankSize, kErasedByte);
  const auto& held = config_.memory.at(bank);
  return held.empty() ? kErased : held;
}

int VirtualDrive::AcceptedTriggers() const {
  return static_cast<int>(
      std::count_if(triggers_.begin(), triggers_.end(), [](const auto& t) { return t.accepted; }));
}

// programming_ stays set until Update clears it; never_returns keeps the drive busy for good.
bool VirtualDrive::IsProgramming() const {
  return programming_ && (config_.never_returns || clock_.NowMs() < programming_end_ms_);
}

// After a programming ends, the tray reads open until tray_closes_at_ms_: an end at 5000 with
// tray_open_after_ms 2000 gives open until 7000.
bool VirtualDrive::TrayOpen() const {
  return config_.tray_open ||
         (programmings_finished_ > 0 && !IsProgramming() && clock_.NowMs() < tray_closes_at_ms_);
}

// Runs the finish step at most once per programming, so the identity swap, tray window and unit
// attention happen together.
void VirtualDrive::Update() {
  if (programming_ && !IsProgramming()) {
    programming_ = false;
    ++programmings_finished_;
    if (identity_after_programming_) identity_ = *identity_after_programming_;
    identity_after_programming_.reset();
    tray_closes_at_ms_ = programming_end_ms_ + config_.tray_open_after_ms;
    unit_attention_ = config_.unit_attention_after_programming;
  }
}

// Priority is busy, then tray open, then no medium.
std::optional<Sense> VirtualDrive::NotReadySense() const {
  if (IsProgramming()) return kSenseBusy;
  if (TrayOpen()) return kSenseTrayOpen;
  if (!config_.medium_present) return kSenseNoMedium;
  return std::nullopt;
}

// Every matching fault counts the match, even after another has fired. The first fault whose
// occurrence fits wins: 0 fires on each match, while 2 fires only on the second match, not on the
// first or third.
std::optional<CommandResult> VirtualDrive::MatchFault(const std::uint8_t* cdb) {
  std::optional<CommandResult> fired;
  for (auto& state : faults_) {
    const Fault& f = state.fault;
    bool match = false;
    const bool flash_write = cdb[0] == 0x5A && cdb[2] == kPageFlash && cdb[5] == 0xA0;
    switch (f.target) {
      case FaultTarget::kCommand:
        match =
            cdb[0] == f.opcode && (!f.page || cdb[2] == *f.page) && (!f.sub || cdb[5] == *f.sub);
        break;
      case FaultTarget::kTrigger:
        // Trigger writes are flash writes whose selector byte is E0h or higher.
        match = flash_write && cdb[7] >= 0xE0;
        break;
      case FaultTarget::kBank:
        // Bank writes are flash writes to a real bank, limited to one bank when f.bank is set.
        match = flash_write && cdb[7] < kDriveBanks && (!f.bank || cdb[7] == *f.bank);
        break;
    }
    if (!match) continue;
    ++state.matches;
    if (fired || (f.occurrence != 0 && state.matches != f.occurrence)) continue;
    CommandResult r;
    switch (f.action) {
      case FaultAction::kStatus:
        r.status = f.status;
        break;
      case FaultAction::kNeverCompletes:
        r.outcome = CommandResult::Outcome::kNeverCompletes;
        break;
      case FaultAction::kIoctlError:
        r.outcome = CommandResult::Outcome::kIoctlError;
        r.status = f.status;
        r.error_code = f.error_code;
        break;
    }
    // Sense is taken only for CHECK CONDITION; other statuses carry the default sense.
    if (r.status == kScsiCheckCondition) r.sense = f.sense;
    fired = r;
  }
  return fired;
}

CommandResult VirtualDrive::Check(Sense sense) {
  CommandResult r;
  r.status = kScsiCheckCondition;
  r.sense = sense;
  return r;
}

CommandResult VirtualDrive::DataIn(const std::uint8_t* data, std::size_t available,
                                   std::uint8_t direction, std::uint8_t* buffer,
                                   std::uint32_t length) {
  return PaddedDataIn(data, available, available, direction, buffer, length);
}

// Reports size bytes: the first held come from data and the rest are zeros, and min(size, length)
// are transferred. For held 10, size 256 and length 100, it copies 10 bytes, zeroes 90 and reports
// 100. A zero length needs no buffer or direction.
CommandResult VirtualDrive::PaddedDataIn(const std::uint8_t* data, std::size_t held,
                                         std::size_t size, std::uint8_t direction,
                                         std::uint8_t* buffer, std::uint32_t length) {
  if (length > 0 && (direction != kSimDirIn || buffer == nullptr)) return Check(kSenseInvalidField);
  const std::size_t n = std::min<std::size_t>(size, length);
  const std::size_t copied = std::min(n, held);
  if (copied > 0) std::memcpy(buffer, data, copied);
  if (n > copied) std::memset(buffer + copied, 0, n - copied);
  CommandResult r;
  r.transferred = static_cast<std::uint32_t>(n);
  return r;
}

CommandResult VirtualDrive::Execute(const std::uint8_t* cdb, std::uint8_t direction,
                                    std::uint8_t* buffer, std::uint32_t length) {
  Update();
  const std::uint8_t op = cdb[0];
  // Commands that report state rather than change it leave the pending sense alone.
  const bool keeps_sense = op == kOpRequestSense || op == kOpInquiry;

  // Faults take precedence over unit attention and the command. A never-completing fault leaves
  // the pending sense untouched.
  if (auto fault = MatchFault(cdb)) {
    if (fault->outcome == CommandResult::Outcome::kNeverCompletes) return *fault;
    if (!keeps_sense)
      pending_sense_ = fault->status == kScsiCheckCondition ? fault->sense : kSenseNone;
    return *fault;
  }

  CommandResult r;
  // The unit attention replaces the first command that is neither REQUEST SENSE nor INQUIRY, and
  // that command does not run.
  if (unit_attention_ && !keeps_sense) {
    unit_attention_ = false;
    r = Check(kSensePowerOnReset);
  } else {
    switch (op) {
      case kOpTestUnitReady:
        r = TestUnitReady();
        break;
      case kOpInquiry:
        r = Inquiry(cdb, direction, buffer, length);
        break;
      case kOpRequestSense:
        r = RequestSense(cdb, direction, buffer, length);
        break;
      case kOpEventStatus:
        r = EventStatus(cdb, direction, buffer, length);
        break;
      case kOpStartStop:
        r = StartStop(cdb);
        break;
      case kOpStopPlayScan:
        r = IsProgramming() ? Check(kSenseBusy) : CommandResult{};
        break;
      case kOpModeSense10:
        r = IsVendorPage(cdb[2]) ? Vendor(cdb, direction, buffer, length)
                                 : ModeSense(cdb, direction, buffer, length);
        break;
      default:
        r = Check(kSenseInvalidOpcode);
        break;
    }
  }
  // A good result clears the pending sense, so REQUEST SENSE reports only the latest command.
  if (!keeps_sense) pending_sense_ = r.status == kScsiCheckCondition ? r.sense : kSenseNone;
  // A drive that takes a command takes all the data sent with it (a faulted command, above,
  // takes none).
  if (direction == kSimDirOut && r.status == kScsiGood) r.transferred = length;
  return r;
}

CommandResult VirtualDrive::TestUnitReady() {
  if (auto s = NotReadySense()) return Check(*s);
  return {};
}

// Only standard data is served: the EVPD bit is refused. Up to 16 serial bytes go at offset 40,
// and the allocation length in bytes 3-4 caps the reply, so 36 returns 36 bytes.
CommandResult VirtualDrive::Inquiry(const std::uint8_t* cdb, std::uint8_t dir, std::uint8_t* buf,
                                    std::uint32_t len) {
  if (cdb[1] & 0x01) return Check(kSenseInvalidField);  // no vital product data pages
  auto data =
      BuildInquiryData(identity_.vendor, identity_.product, identity_.revision, identity_.family);
  // The serial number sits in the vendor-specific bytes after the family code.
  constexpr std::size_t kSerialOffset = 40;
  std::copy_n(config_.serial.begin(), std::min<std::size_t>(config_.serial.size(), 16),
              data.begin() + kSerialOffset);
  const std::size_t allocation = GetBe16(&cdb[3]);
  return DataIn(data.data(), std::min(allocation, data.size()), dir, buf, len);
}

// Returns 18-byte fixed-format sense capped by the allocation length in byte 4; the pending sense
// is cleared only when the transfer succeeds.
CommandResult VirtualDrive::RequestSense(const std::uint8_t* cdb, std::uint8_t dir,
                                         std::uint8_t* buf, std::uint32_t len) {
  const std::array<std::uint8_t, 18> data = FixedFormatSense(pending_sense_);
  const std::size_t allocation = cdb[4];
  CommandResult r = DataIn(data.data(), std::min(allocation, data.size()), dir, buf, len);
  if (r.status == kScsiGood) pending_sense_ = kSenseNone;
  return r;
}

// Only polled requests are served. Bit 4 of byte 4 asks for the media class and gets 8 bytes with
// an event data length of 6; otherwise a 4-byte header with bit 7 of byte 2 set. Byte 5 sets bit 0
// for tray open and bit 1 for a medium present with the tray closed.
CommandResult VirtualDrive::EventStatus(const std::uint8_t* cdb, std::uint8_t dir,
                                        std::uint8_t* buf, std::uint32_t len) {
  if ((cdb[1] & 0x01) == 0) return Check(kSenseInvalidField);  // only polled operation
  const std::size_t allocation = GetBe16(&cdb[7]);
  std::array<std::uint8_t, 8> data{};
  data[3] = 0x10;  // supported classes: media
  std::size_t size = 4;
  if (cdb[4] & 0x10) {
    PutBe16(&data[0], 6);
    data[2] = 0x04;  // media class
    data[4] = 0x00;  // no change
    const bool open = TrayOpen();
    data[5] = static_cast<std::uint8_t>((open ? 0x01 : 0x00) |
                                        (config_.medium_present && !open ? 0x02 : 0x00));
    size = 8;
  } else {
    PutBe16(&data[0], 2);
    data[2] = 0x80;  // no event available for the classes asked
  }
  return DataIn(data.data(), std::min(allocation, size), dir, buf, len);
}

// With the load/eject bit set, Start 1 closes the tray and Start 0 opens it, and the change
// persists in config_; without that bit nothing changes.
CommandResult VirtualDrive::StartStop(const std::uint8_t* cdb) {
  if (IsProgramming()) return Check(kSenseBusy);
  const bool load_eject = (cdb[4] & 0x02) != 0;
  const bool start = (cdb[4] & 0x01) != 0;
  if (load_eject) config_.tray_open = !start;
  return {};
}

// Only page 2Ah is served, and page control 1 is refused. The reply is an 8-byte header, a 2-byte
// page header and 1Ch page bytes, 38 in all, with a mode data length of 36.
CommandResult VirtualDrive::ModeSense(const std::uint8_t* cdb, std::uint8_t dir, std::uint8_t* buf,
                                      std::uint32_t len) {
  if (IsProgramming()) return Check(kSenseBusy);
  if ((cdb[2] & 0x3F) != kPageCapabilities || (cdb[2] >> 6) == 1) return Check(kSenseInvalidField);
  constexpr std::size_t kPageLength = 0x1C;
  std::array<std::uint8_t, 8 + 2 + kPageLength> data{};
  PutBe16(&data[0], static_cast<std::uint16_t>(data.size() - 2));
  data[8] = kPageCapabilities;
  data[9] = kPageLength;
  std::uint8_t read = 0x03;   // CD-R, CD-RW
  std::uint8_t write = 0x00;  // bit 0 CD-R, bit 1 CD-RW, bit 4 DVD-R
  switch (config_.kind) {
    case DriveKind::kCdRw:
      write = 0x03;
      break;
    case DriveKind::kDvdRom:
      read = 0x3B;
      break;
    case DriveKind::kComboA:
    case DriveKind::kComboB:
      read = 0x3B;
      write = 0x03;
      break;
    case DriveKind::kDvdWriter:
      read = 0x3B;
      write = 0x13;
      break;
  }
  data[10] = read;
  data[11] = write;
  data[12] = 0x71;  // audio play, multi-session, ...
  data[14] = 0x29;  // tray loader, eject
  const std::size_t allocation = GetBe16(&cdb[7]);
  return DataIn(data.data(), std::min(allocation, data.size()), dir, buf, len);
}

// Signature bytes 3-4 are checked before busy, and busy before any page. Dialect kB does not
// answer the page-32h read, and dialect kA does not answer the page-38h sub-11h read.
CommandResult VirtualDrive::Vendor(const std::uint8_t* cdb, std::uint8_t dir, std::uint8_t* buf,
                                   std::uint32_t len) {
  if (cdb[3] != omra::kVendorSignature[0] || cdb[4] != omra::kVendorSignature[1]) {
    return Check(kSenseInvalidField);
  }
  if (IsProgramming()) return Check(kSenseBusy);
  const std::uint8_t page = cdb[2];
  const std::uint8_t sub = cdb[5];
  const bool speaks_a = config_.dialect != MemoryDialect::kB;
  const bool speaks_b = config_.dialect != MemoryDialect::kA;
  if (page == kPageMemoryA && sub == 0x10 && speaks_a) {
    return ReadMemory(cdb[8], GetBe16(&cdb[6]), dir, buf, len);
  }
  // The asked length in bytes 8-9 is capped at kFirmwareAreaSize; bytes past the held area read as
  // zeros.
  if (page == kPageFirmware && sub == 0x10) {
    const std::size_t asked = GetBe16(&cdb[8]);
    const auto& area = config_.firmware_area;
    return PaddedDataIn(area.data(), area.size(), std::min(asked, kFirmwareAreaSize), dir, buf,
                        len);
  }
  if (page == kPageFlash) {
    switch (sub) {
      case 0xA0:
        return FlashWrite(cdb, dir, buf, len);
      case 0xA2:
        return WriteMemory(cdb, dir, buf, len);
      case 0xA3: {
        if (!config_.config_block_supported) return Check(kSenseInvalidOpcode);
        const auto& block = config_.config_block;
        // The config block is always reported as a full bank, zero-padded past the held bytes.
        return PaddedDataIn(block.data(), block.size(), kDriveBankSize, dir, buf, len);
      }
      case 0x11:
        if (speaks_b) return ReadMemory(cdb[9], GetBe16(&cdb[6]), dir, buf, len);
        break;
      default:
        break;
    }
  }
  return Check(kSenseInvalidOpcode);
}

// Always returns 256 bytes: at address kDriveBankSize-16 it returns 16 memory bytes and then 240
// zeros.
CommandResult VirtualDrive::ReadMemory(std::uint8_t bank, std::uint16_t address, std::uint8_t dir,
                                       std::uint8_t* buf, std::uint32_t len) {
  if (bank >= kDriveBanks) return Check(kSenseInvalidField);
  std::array<std::uint8_t, kMemoryReadSize> data{};
  const auto& memory = config_.memory[bank];
  const std::size_t n = std::min(kMemoryReadSize, kDriveBankSize - address);
  if (memory.empty()) {
    std::fill_n(data.begin(), n, kErasedByte);
  } else {
    std::copy_n(memory.begin() + address, n, data.begin());
  }
  return DataIn(data.data(), data.size(), dir, buf, len);
}

// The bank comes from byte 7, the address from bytes 8-9 and the count from byte 11, so a count is
// at most 255. The record keeps all count bytes, while the copy into memory stops at the end of
// the bank.
CommandResult VirtualDrive::WriteMemory(const std::uint8_t* cdb, std::uint8_t dir,
                                        const std::uint8_t* buf, std::uint32_t len) {
  const std::uint8_t bank = cdb[7];
  const std::uint16_t address = GetBe16(&cdb[8]);
  const std::uint8_t count = cdb[11];
  if (bank >= kDriveBanks) return Check(kSenseInvalidField);
  if (count > 0 && (dir != kSimDirOut || buf == nullptr || len < count)) {
    return Check(kSenseInvalidField);
  }
  MemoryWrite w;
  w.bank = bank;
  w.address = address;
  w.data.assign(buf, buf + count);
  auto& memory = config_.HeldMemoryBank(bank);
  const std::size_t n = std::min<std::size_t>(count, kDriveBankSize - address);
  std::copy_n(w.data.begin(), n, memory.begin() + address);
  memory_writes_.push_back(std::move(w));
  return {};
}

// The mode comes from byte 6, the selector from byte 7 and the length from bytes 8-9. Data length
// is checked before the selector, so triggers are held to it too.
CommandResult VirtualDrive::FlashWrite(const std::uint8_t* cdb, std::uint8_t dir,
                                       const std::uint8_t* buf, std::uint32_t len) {
  const std::uint8_t mode = cdb[6];
  const std::uint8_t selector = cdb[7];
  const std::uint16_t length = GetBe16(&cdb[8]);
  if (length > 0 && (dir != kSimDirOut || buf == nullptr || len < length)) {
    return Check(kSenseInvalidField);
  }
  if (selector >= 0xE0) return Trigger(cdb, dir, len);
  if (selector >= kDriveBanks || (mode != 4 && mode != 5)) return Check(kSenseInvalidField);
  // A new image replaces any earlier one staged for this bank; its size is whatever length was
  // sent.
  staged_[selector] = std::vector<std::uint8_t>(buf, buf + length);
  return {};
}

// Every attempt is recorded, refused ones with their sense. The selector's high nibble is the
// group (E0h or F0h) and its low nibble is the bank count, so F2h commits banks 0 and 1. A refusal
// keeps the staged images.
CommandResult VirtualDrive::Trigger(const std::uint8_t* cdb, std::uint8_t /*dir*/,
                                    std::uint32_t /*len*/) {
  TriggerRecord t;
  t.mode = cdb[6];
  t.selector = cdb[7];
  t.length = GetBe16(&cdb[8]);
  t.checksum = GetBe16(&cdb[10]);
  t.time_ms = clock_.NowMs();
  const std::uint8_t group = t.selector & 0xF0;
  const std::size_t banks = t.selector & 0x0F;

  auto refuse = [&](Sense s) {
    t.sense = s;
    triggers_.push_back(t);
    return Check(s);
  };
  if ((group != 0xE0 && group != 0xF0) || banks > kDriveBanks || t.length != 128 ||
      (t.mode != 4 && t.mode != 5)) {
    return refuse(kSenseInvalidField);
  }
  if (t.mode == 4 && config_.reject_mode4_trigger) return refuse(kSenseInvalidField);
  if (group == 0xE0 && config_.require_alt_selector) return refuse(kSenseParamLength);
  // Each bank from 0 up to the count must be staged; a count of zero commits nothing and is
  // refused.
  if (banks == 0) return refuse(kSenseSequenceError);
  for (std::size_t b = 0; b < banks; ++b) {
    if (!staged_[b]) return refuse(kSenseSequenceError);
  }
  // Sums the staged bytes, except bank 1 bytes at E000h-E00Fh that equal the drive's current bank
  // 1, and compares the low 16 bits with bytes 10-11: a sum of 12345h must match 2345h.
  if (config_.check_trigger_checksum) {
    std::uint32_t sum = 0;
    const auto& own_bank = MemoryBank(1);
    for (std::size_t b = 0; b < banks; ++b) {
      const auto& bytes = *staged_[b];
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The drive keeps its own bytes at E000h of bank 1; they are no part of the image.
        const bool own = b == 1 && i >= kOwnBytesAddress && i < kOwnBytesAddress + kOwnBytes &&
                         bytes[i] == own_bank[i];
        if (!own) sum += bytes[i];
      }
    }
    if (static_cast<std::uint16_t>(sum) != t.checksum) return refuse(kSenseBadChecksum);
  }

  // Each image is copied from the start of its bank. Afterwards every staged slot is cleared,
  // including those beyond the committed count.
  for (std::size_t b = 0; b < banks; ++b) {
    const auto& bytes = *staged_[b];
    std::copy(bytes.begin(), bytes.end(), config_.HeldMemoryBank(b).begin());
    staged_[b].reset();
  }
  // The corruption flips bit 0 of the first byte of bank 0 before the identity is read from it.
  if (config_.programming_corrupts) config_.HeldMemoryBank(0)[0] ^= 0x01;
  for (auto& s : staged_) s.reset();
  // The identity is read now, but Update applies it only when programming ends, so INQUIRY keeps
  // the old one until then.
  identity_after_programming_ = FindIdentity(MemoryBank(0));
  programming_ = true;
  // With never_returns, the end time is the largest value, so IsProgramming stays true.
  programming_end_ms_ = config_.never_returns ? std::numeric_limits<std::uint64_t>::max()
                                              : clock_.NowMs() + config_.programming_ms;
  t.accepted = true;
  triggers_.push_back(t);
  return {};
}

}  // namespace omra::sim
