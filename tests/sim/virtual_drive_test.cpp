/*
 * Exercises VirtualDrive one command at a time through DriveFixture. It covers the INQUIRY layout
 * and its transfer bounds, readiness and sense, media events and the tray, and the capabilities
 * page for each kind. Then come the vendor commands for memory, the config block and the firmware
 * area, the staging, trigger and timed programming steps, and faults set in the config. Each test
 * builds a DriveConfig and a fixture on it, then moves the virtual clock by hand, so durations
 * such as programming_ms pass only when the test advances it. Unwritten flash reads as FFh and
 * bytes past a bank's 64 KiB end read as 0.
 */
#include "sim/virtual_drive.h"

#include <gtest/gtest.h>

#include <string>

#include "sim_test_util.h"

namespace omra::sim {
namespace {

using testing::DriveFixture;
using testing::FlashWriteCdb;
using testing::MakeCdb;
using testing::Sum16;
using testing::VendorCdb;

// The bytes from from to from+n as a string, for comparing padded text fields.
std::string Text(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t n) {
  return std::string(b.begin() + static_cast<std::ptrdiff_t>(from),
                     b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

TEST(VirtualDriveInquiry, StandardLayoutWithFamilyCode) {
  DriveConfig c;
  c.vendor = "OMRA";
  c.product = "DRV-0003P";
  c.revision = "1.2";
  c.family = {'W', 'N'};
  DriveFixture f(c);
  // The EEh fill marks bytes the drive did not write.
  std::vector<std::uint8_t> buf(100, 0xEE);
  auto r = f.In(MakeCdb({0x12, 0, 0, 0, 50}), buf);
  ASSERT_TRUE(r.good());
  EXPECT_EQ(r.transferred, 50u);
  EXPECT_EQ(buf[0], 0x05);
  EXPECT_EQ(buf[1], 0x80);
  // Vendor padded to 8 at byte 8, product to 16 at byte 16, and revision "1.2" padded to 4 at byte
  // 32.
  EXPECT_EQ(Text(buf, 8, 8), "OMRA    ");
  EXPECT_EQ(Text(buf, 16, 16), "DRV-0003P       ");
  EXPECT_EQ(Text(buf, 32, 4), "1.2 ");
  // The family code sits at bytes 38 and 39.
  EXPECT_EQ(buf[38], 'W');
  EXPECT_EQ(buf[39], 'N');
  // Only the allocation length is returned; the rest of the caller's buffer is untouched.
  EXPECT_EQ(buf[50], 0xEE);
}

TEST(VirtualDriveInquiry, AllocationLengthBoundsTheTransfer) {
  struct Case {
    std::uint8_t allocation;
    std::uint32_t buffer;
    std::uint32_t expected;
  };
  // The transfer is the least of allocation length, buffer size and the drive's 96 bytes. So 36
  // and 100 give 36, 50 and 40 give 40, and 255 and 255 give 96. Allocation 0 moves nothing and
  // still succeeds.
  for (const Case& c : {Case{36, 100, 36}, Case{50, 40, 40}, Case{0xFF, 255, 96}, Case{0, 50, 0}}) {
    DriveFixture f;
    std::vector<std::uint8_t> buf(c.buffer);
    auto r = f.In(MakeCdb({0x12, 0, 0, 0, c.allocation}), buf);
    EXPECT_TRUE(r.good());
    EXPECT_EQ(r.transferred, c.expected) << "allocation " << int(c.allocation);
  }
}

TEST(VirtualDriveReadiness, TestUnitReadyFollowsMediumAndTray) {
  struct Case {
    bool medium;
    bool tray_open;
    std::uint8_t status;
    Sense sense;
  };
  // An open tray takes precedence over a missing medium: with both, the sense is tray open.
  for (const Case& c : {Case{true, false, kScsiGood, kSenseNone},
                        Case{false, false, kScsiCheckCondition, kSenseNoMedium},
                        Case{true, true, kScsiCheckCondition, kSenseTrayOpen},
                        Case{false, true, kScsiCheckCondition, kSenseTrayOpen}}) {
    DriveConfig cfg;
    cfg.medium_present = c.medium;
    cfg.tray_open = c.tray_open;
    DriveFixture f(cfg);
    auto r = f.Tur();
    EXPECT_EQ(r.status, c.status) << c.medium << c.tray_open;
    // Sense is compared only when the command failed.
    if (r.status == kScsiCheckCondition) {
      EXPECT_EQ(r.sense, c.sense);
    }
  }
}

TEST(VirtualDriveSense, RequestSenseReportsTheLastCommandOnceThenClears) {
  DriveConfig cfg;
  cfg.medium_present = false;
  DriveFixture f(cfg);
  ASSERT_EQ(f.Tur().status, kScsiCheckCondition);
  std::vector<std::uint8_t> sense(14, 0xEE);
  // The first REQUEST SENSE returns the held no-medium sense in fixed format, with ASC at byte 12
  // and ASCQ at byte 13. The second one, below, finds key and ASC zero.
  ASSERT_TRUE(f.In(MakeCdb({0x03, 0, 0, 0, 14}), sense).good());
  EXPECT_EQ(sense[0], 0x70);
  EXPECT_EQ(sense[2], 0x02);
  EXPECT_EQ(sense[12], 0x3A);
  EXPECT_EQ(sense[13], 0x00);
  ASSERT_TRUE(f.In(MakeCdb({0x03, 0, 0, 0, 14}), sense).good());
  EXPECT_EQ(sense[2], 0x00);
  EXPECT_EQ(sense[12], 0x00);

  // INQUIRY between the failure and REQUEST SENSE keeps the sense; a good command clears it.
  ASSERT_EQ(f.Tur().status, kScsiCheckCondition);
  std::vector<std::uint8_t> inquiry(50);
  f.In(MakeCdb({0x12, 0, 0, 0, 50}), inquiry);
  // PendingSense shows the held sense without consuming it.
  EXPECT_EQ(f.drive.PendingSense(), kSenseNoMedium);
  f.None(MakeCdb({0x4E}));
  EXPECT_EQ(f.drive.PendingSense(), kSenseNone);
}

TEST(VirtualDriveEvents, MediaEventReportsTrayAndMedium) {
  struct Case {
    bool medium;
    bool tray_open;
    std::uint8_t media_status;
  };
  for (const Case& c :
       {Case{true, false, 0x02}, Case{false, false, 0x00}, Case{true, true, 0x01}}) {
    DriveConfig cfg;
    cfg.medium_present = c.medium;
    cfg.tray_open = c.tray_open;
    DriveFixture f(cfg);
    std::vector<std::uint8_t> buf(8, 0xEE);
    // A polled request (byte 1 bit 0) for the media class (byte 4 bit 4), with allocation 8 in
    // byte 8.
    auto r = f.In(MakeCdb({0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8}), buf);
    ASSERT_TRUE(r.good());
    EXPECT_EQ(r.transferred, 8u);
    EXPECT_EQ(buf[1], 6);     // event data length
    EXPECT_EQ(buf[2], 0x04);  // media class
    // Media status 02h means a medium is present with the tray shut, 01h means the tray is open,
    // and 00h means neither.
    EXPECT_EQ(buf[5], c.media_status) << c.medium << c.tray_open;
  }
  DriveFixture f;
  std::vector<std::uint8_t> buf(8);
  // Asynchronous operation is not supported.
  EXPECT_EQ(f.In(MakeCdb({0x4A, 0x00, 0, 0, 0x10, 0, 0, 0, 8}), buf).sense, kSenseInvalidField);
}

TEST(VirtualDriveEvents, EjectOpensTheTrayAndStopDoesNot) {
  DriveFixture f;
  // Byte 4 selects the action: 00h stops and leaves the tray shut, 02h ejects, 03h loads.
  EXPECT_TRUE(f.None(MakeCdb({0x1B, 0, 0, 0, 0x00})).good());
  EXPECT_TRUE(f.Tur().good());
  EXPECT_TRUE(f.None(MakeCdb({0x1B, 0, 0, 0, 0x02})).good());
  EXPECT_TRUE(f.drive.TrayOpen());
  EXPECT_EQ(f.Tur().sense, kSenseTrayOpen);
  EXPECT_TRUE(f.None(MakeCdb({0x1B, 0, 0, 0, 0x03})).good());  // load
  EXPECT_TRUE(f.Tur().good());
}

TEST(VirtualDriveCapabilities, PageBytesPerKind) {
  struct Case {
    DriveKind kind;
    bool dvd_read;
    bool cdr_write;
    bool dvdr_write;
  };
  for (const Case& c :
       {Case{DriveKind::kCdRw, false, true, false}, Case{DriveKind::kDvdRom, true, false, false},
        Case{DriveKind::kComboA, true, true, false}, Case{DriveKind::kComboB, true, true, false},
        Case{DriveKind::kDvdWriter, true, true, true}}) {
    DriveConfig cfg;
    cfg.kind = c.kind;
    DriveFixture f(cfg);
    std::vector<std::uint8_t> buf(256, 0);
    // MODE SENSE(10) for page 2Ah with allocation 0100h. The page follows the 8-byte header, so
    // its code lands at byte 8.
    auto r = f.In(MakeCdb({0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00}), buf);
    ASSERT_TRUE(r.good());
    EXPECT_EQ(buf[8], 0x2A);
    // Bytes 10 and 11 are page bytes 2 and 3: DVD read is bit 3 of the first, and CD-R and DVD-R
    // write are bits 0 and 4 of the second.
    EXPECT_EQ((buf[10] & 0x08) != 0, c.dvd_read) << int(c.kind);
    EXPECT_EQ((buf[11] & 0x01) != 0, c.cdr_write) << int(c.kind);
    EXPECT_EQ((buf[11] & 0x10) != 0, c.dvdr_write) << int(c.kind);
  }
}

TEST(VirtualDriveVendor, WrongSignatureIsRefused) {
  DriveFixture f;
  std::vector<std::uint8_t> buf(256);
  auto cdb = VendorCdb(0x38, 0x11, {0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(f.In(cdb, buf).good());
  // Changing the second signature byte turns an accepted read into an invalid-field refusal, not
  // an invalid opcode.
  cdb[4] ^= 0xFF;
  auto r = f.In(cdb, buf);
  EXPECT_EQ(r.status, kScsiCheckCondition);
  EXPECT_EQ(r.sense, kSenseInvalidField);
}

TEST(VirtualDriveVendor, UnknownCommandsAreIllegalRequests) {
  DriveFixture f;
  std::vector<std::uint8_t> buf(256);
  // An unknown sub-command under page 38h, sub-command 11h under page 33h, and the plain opcode
  // 28h each get invalid opcode.
  EXPECT_EQ(f.In(VendorCdb(0x38, 0x55), buf).sense, kSenseInvalidOpcode);
  EXPECT_EQ(f.In(VendorCdb(0x33, 0x11), buf).sense, kSenseInvalidOpcode);
  EXPECT_EQ(f.None(MakeCdb({0x28})).sense, kSenseInvalidOpcode);
}

TEST(VirtualDriveMemory, DialectsAndBankBytes) {
  struct Case {
    MemoryDialect dialect;
    bool a_ok;
    bool b_ok;
  };
  for (const Case& c : {Case{MemoryDialect::kA, true, false}, Case{MemoryDialect::kB, false, true},
                        Case{MemoryDialect::kBoth, true, true}}) {
    DriveConfig cfg;
    cfg.dialect = c.dialect;
    // Three bytes at E000h of bank 1. Whichever dialect the drive accepts returns them.
    cfg.SetMemory(1, 0xE000, {0x11, 0x22, 0x33});
    DriveFixture f(cfg);
    std::vector<std::uint8_t> a(256), b(256);
    // A: address 6-7, bank 8. B: address 6-7, bank 9.
    auto ra = f.In(VendorCdb(0x32, 0x10, {0xE0, 0x00, 0x01, 0, 0, 0}), a);
    auto rb = f.In(VendorCdb(0x38, 0x11, {0xE0, 0x00, 0x00, 0x01, 0, 0}), b);
    EXPECT_EQ(ra.good(), c.a_ok);
    EXPECT_EQ(rb.good(), c.b_ok);
    if (!c.a_ok) {
      EXPECT_EQ(ra.sense, kSenseInvalidOpcode);
    }
    if (!c.b_ok) {
      EXPECT_EQ(rb.sense, kSenseInvalidOpcode);
    }
    const auto& got = c.a_ok ? a : b;
    EXPECT_EQ(got[0], 0x11);
    EXPECT_EQ(got[2], 0x33);
    EXPECT_EQ(got[3], 0xFF);  // untouched flash reads erased
  }
}

TEST(VirtualDriveMemory, ReadAtTheEndOfABankAndBadBank) {
  DriveConfig cfg;
  // The last byte of bank 0.
  cfg.SetMemory(0, 0xFFFF, {0x5A});
  DriveFixture f(cfg);
  std::vector<std::uint8_t> buf(256, 0xEE);
  // A read at FFFFh returns that byte and then zeros for whatever lies past the bank.
  ASSERT_TRUE(f.In(VendorCdb(0x38, 0x11, {0xFF, 0xFF, 0, 0, 0, 0}), buf).good());
  EXPECT_EQ(buf[0], 0x5A);
  EXPECT_EQ(buf[1], 0x00);  // beyond the bank
  // Bank 8 in byte 9 is refused as an invalid field.
  EXPECT_EQ(f.In(VendorCdb(0x38, 0x11, {0, 0, 0, 8, 0, 0}), buf).sense, kSenseInvalidField);
}

TEST(VirtualDriveMemory, BanksNeverWrittenReadAsErasedFlash) {
  struct Case {
    const char* name;
    void (*prepare)(DriveConfig&);
  };
  // Each path leaves bank 5 reading all FFh: never touched, written and then refilled with FFh, or
  // only another bank written.
  const Case cases[] = {
      {"fresh drive", [](DriveConfig&) {}},
      {"filled with FFh after other bytes",
       [](DriveConfig& c) {
         c.SetMemory(5, 0x0000, {0x01});
         c.FillDriveMemory(0x00);
         c.FillDriveMemory(0xFF);
       }},
      {"another bank written", [](DriveConfig& c) { c.SetMemory(4, 0x0000, {0x01}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveConfig cfg;
    c.prepare(cfg);
    DriveFixture f(cfg);
    std::vector<std::uint8_t> buf(256, 0xEE);
    ASSERT_TRUE(f.In(VendorCdb(0x38, 0x11, {0x00, 0x00, 0, 5, 0, 0}), buf).good());
    EXPECT_EQ(buf, std::vector<std::uint8_t>(256, 0xFF));
    ASSERT_TRUE(f.In(VendorCdb(0x38, 0x11, {0xFF, 0xFF, 0, 5, 0, 0}), buf).good());
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[1], 0x00);  // beyond the bank
    // MemoryBank gives the whole 65536-byte bank.
    EXPECT_EQ(f.drive.MemoryBank(5), std::vector<std::uint8_t>(65536, 0xFF));
  }
}

TEST(VirtualDriveMemory, WriteMemoryIsRecordedAndReadBack) {
  DriveFixture f;
  std::vector<std::uint8_t> data(128, 0x42);
  // Sub-command A2h with bank 3 in byte 7, address 1234h in bytes 8 and 9, and length 80h in bytes
  // 10 and 11, matching the 128 data bytes.
  ASSERT_TRUE(f.Out(VendorCdb(0x38, 0xA2, {0, 3, 0x12, 0x34, 0, 0x80}), data).good());
  ASSERT_EQ(f.drive.MemoryWrites().size(), 1u);
  EXPECT_EQ(f.drive.MemoryWrites()[0].bank, 3);
  EXPECT_EQ(f.drive.MemoryWrites()[0].address, 0x1234);
  EXPECT_EQ(f.drive.MemoryWrites()[0].data, data);
  EXPECT_EQ(f.drive.MemoryBank(3)[0x1234 + 127], 0x42);
  // The byte just past the written range stays erased.
  EXPECT_EQ(f.drive.MemoryBank(3)[0x1234 + 128], 0xFF);
}

TEST(VirtualDriveConfigBlock, MarkerRegionAndAbsentBlock) {
  DriveConfig cfg;
  cfg.SetConfigRegion(2, 0x1234, 0x0300);
  DriveFixture f(cfg);
  std::vector<std::uint8_t> buf(65536, 0xEE);
  auto r = f.In(VendorCdb(0x38, 0xA3), buf);
  ASSERT_TRUE(r.good());
  EXPECT_EQ(r.transferred, 65536u);
  const std::vector<std::uint8_t> head(buf.begin(), buf.begin() + 9);
  // Two marker bytes and two zero bytes, then bank 2, start 1234h and length 0300h big-endian,
  // exactly as given to SetConfigRegion. The rest of the 64 KiB reply is zero.
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0x55, 0xDD, 0, 0, 2, 0x12, 0x34, 0x03, 0x00}));
  EXPECT_EQ(buf[65535], 0);

  DriveFixture empty;
  std::fill(buf.begin(), buf.end(), 0xEE);
  ASSERT_TRUE(empty.In(VendorCdb(0x38, 0xA3), buf).good());
  // With no region set, the command still succeeds and returns all zeros. Only
  // config_block_supported false makes it an unknown command.
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[65535], 0);

  DriveConfig unsupported;
  unsupported.config_block_supported = false;
  DriveFixture none(unsupported);
  EXPECT_EQ(none.In(VendorCdb(0x38, 0xA3), buf).sense, kSenseInvalidOpcode);
}

TEST(VirtualDriveFirmwareArea, MarkersInUtf16AndLength) {
  DriveConfig cfg;
  cfg.PlaceFirmwareMarker(FirmwareMarker::kDesign, 0x100);
  DriveFixture f(cfg);
  std::vector<std::uint8_t> buf(65536, 0xEE);
  // A length of FFFEh in parameter bytes 8 and 9 bounds the transfer, so buf[FFFEh] keeps its
  // fill.
  auto r = f.In(VendorCdb(0x33, 0x10, {0, 0, 0xFF, 0xFE, 0, 0}), buf);
  ASSERT_TRUE(r.good());
  EXPECT_EQ(r.transferred, 0xFFFEu);
  // The marker is stored as UTF-16LE, each character followed by a zero byte, so its fourteenth
  // character sits 26 bytes in.
  EXPECT_EQ(buf[0x100], 'O');
  EXPECT_EQ(buf[0x101], 0);
  EXPECT_EQ(buf[0x102], 'M');
  EXPECT_EQ(buf[0x100 + 26], 'n');
  EXPECT_EQ(buf[0xFFFE], 0xEE);
}

// --- staging, trigger and programming ---

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  // Byte values wrap: each is seed + 7i modulo 256.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

TEST(VirtualDriveFlash, StagingTriggerAndProgrammingTimeline) {
  DriveConfig cfg;
  cfg.programming_ms = 20000;
  DriveFixture f(cfg);
  auto bank0 = Pattern(0xA520, 1);
  // The inquiry data copied into bank 0 at 40h becomes the drive's identity once programming ends.
  const auto identity = BuildInquiryData("OMRA", "DRV-0001P", "1.10", {'W', '0'});
  std::copy(identity.begin(), identity.end(), bank0.begin() + 0x40);
  const auto bank1 = Pattern(0x7960, 9);
  ASSERT_TRUE(f.Stage(0, bank0).good());
  ASSERT_TRUE(f.Stage(1, bank1).good());
  EXPECT_EQ(*f.drive.StagedBank(1), bank1);
  // The trigger checksum adds the two banks' sums and truncates again to 16 bits.
  const std::uint16_t sum = static_cast<std::uint16_t>(Sum16(bank0) + Sum16(bank1));

  // Time spent before the trigger does not count: programming_ms runs from the accepted trigger.
  f.clock.Advance(1000);
  ASSERT_TRUE(f.Trigger(4, 0xE2, sum).good());
  EXPECT_EQ(f.drive.AcceptedTriggers(), 1);
  // An accepted trigger consumes the staged banks.
  EXPECT_FALSE(f.drive.StagedBank(0).has_value());

  // Busy for the programming time, then ready with the identity of the new firmware.
  f.clock.Advance(19999);
  // At 19,999 ms after the trigger, both TUR and a vendor memory read answer busy; one more
  // millisecond makes the drive ready.
  EXPECT_EQ(f.Tur().sense, kSenseBusy);
  std::vector<std::uint8_t> mem(256);
  EXPECT_EQ(f.In(VendorCdb(0x38, 0x11), mem).sense, kSenseBusy);
  f.clock.Advance(1);
  EXPECT_TRUE(f.Tur().good());
  EXPECT_EQ(f.drive.ProgrammingsFinished(), 1);
  EXPECT_EQ(f.drive.Identity().revision, "1.10");

  // Memory holds exactly the staged bytes; what lies beyond them is as it was.
  EXPECT_TRUE(std::equal(bank0.begin(), bank0.end(), f.drive.MemoryBank(0).begin()));
  EXPECT_TRUE(std::equal(bank1.begin(), bank1.end(), f.drive.MemoryBank(1).begin()));
  // Bank 1 was staged with 7960h bytes, so offset 7960h still holds erased FFh.
  EXPECT_EQ(f.drive.MemoryBank(1)[0x7960], 0xFF);
}

TEST(VirtualDriveFlash, FirmwareWithoutIdentityKeepsTheOldOne) {
  DriveFixture f;
  const auto before = f.drive.Identity();
  // An all-zero bank sums to 0 for the checksum and carries no identity, so the old identity
  // stays.
  std::vector<std::uint8_t> bank0(256, 0);
  ASSERT_TRUE(f.Stage(0, bank0).good());
  ASSERT_TRUE(f.Trigger(5, 0xE1, 0).good());
  f.clock.Advance(f.drive.config().programming_ms);
  EXPECT_TRUE(f.Tur().good());
  EXPECT_EQ(f.drive.Identity(), before);
}

TEST(VirtualDriveFlash, TriggerRefusals) {
  // A plain trigger by default: mode 4, selector E2h, the right checksum, both banks staged.
  struct Case {
    const char* name = "";
    bool reject_mode4 = false;
    bool require_alt = false;
    std::uint8_t mode = 4;
    std::uint8_t selector = 0xE2;
    bool good_checksum = true;
    bool stage_bank1 = true;
    std::optional<Sense> refusal = std::nullopt;
  };
  // Expected outcomes: with reject_mode4, mode 4 gets invalid field but mode 5 passes. With
  // require_alt, selector E0h gets a parameter-length refusal while F2h is taken. A checksum one
  // off gets bad checksum. E2h with bank 1 unstaged, or E0h, gets a sequence error. Mode 3 gets
  // invalid field.
  const Case cases[] = {
      {.name = "plain mode 4"},
      {.name = "alternative selector", .mode = 5, .selector = 0xF2},
      {.name = "mode 4 refused", .reject_mode4 = true, .refusal = kSenseInvalidField},
      {.name = "mode 5 after refusal", .reject_mode4 = true, .mode = 5},
      {.name = "E0h selector refused",
       .require_alt = true,
       .mode = 5,
       .refusal = kSenseParamLength},
      {.name = "F0h selector accepted", .require_alt = true, .mode = 5, .selector = 0xF2},
      {.name = "bad checksum", .good_checksum = false, .refusal = kSenseBadChecksum},
      {.name = "bank not staged", .stage_bank1 = false, .refusal = kSenseSequenceError},
      {.name = "no banks", .selector = 0xE0, .refusal = kSenseSequenceError},
      {.name = "mode 3", .mode = 3, .refusal = kSenseInvalidField},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveConfig cfg;
    cfg.reject_mode4_trigger = c.reject_mode4;
    cfg.require_alt_selector = c.require_alt;
    DriveFixture f(cfg);
    const auto b0 = Pattern(300, 3);
    const auto b1 = Pattern(200, 5);
    f.Stage(0, b0);
    if (c.stage_bank1) f.Stage(1, b1);
    std::uint16_t sum = static_cast<std::uint16_t>(Sum16(b0) + Sum16(b1));
    // The 16-bit sum is made one too large.
    if (!c.good_checksum) ++sum;
    auto r = f.Trigger(c.mode, c.selector, sum);
    if (c.refusal) {
      EXPECT_EQ(r.status, kScsiCheckCondition) << c.name;
      EXPECT_EQ(r.sense, *c.refusal) << c.name;
      EXPECT_FALSE(f.drive.IsProgramming()) << c.name;
      EXPECT_TRUE(f.drive.StagedBank(0).has_value()) << c.name << ": staging survives a refusal";
    } else {
      EXPECT_TRUE(r.good()) << c.name;
      EXPECT_TRUE(f.drive.IsProgramming()) << c.name;
    }
  }
}

TEST(VirtualDriveFlash, RecoveryWithModeFiveThenAlternativeSelector) {
  DriveConfig cfg;
  cfg.reject_mode4_trigger = true;
  cfg.require_alt_selector = true;
  DriveFixture f(cfg);
  const auto b0 = Pattern(128, 1);
  f.Stage(0, b0);
  // Each refusal carries its own sense, which tells the caller to retry first with mode 5 and then
  // with an F selector. All three tries are recorded, and only the last is accepted.
  EXPECT_EQ(f.Trigger(4, 0xE1, Sum16(b0)).sense, kSenseInvalidField);
  EXPECT_EQ(f.Trigger(5, 0xE1, Sum16(b0)).sense, kSenseParamLength);
  EXPECT_TRUE(f.Trigger(5, 0xF1, Sum16(b0)).good());
  ASSERT_EQ(f.drive.Triggers().size(), 3u);
  EXPECT_FALSE(f.drive.Triggers()[1].accepted);
  EXPECT_TRUE(f.drive.Triggers()[2].accepted);
}

TEST(VirtualDriveFlash, ComboBOwnBytesAreNotPartOfTheChecksum) {
  DriveConfig cfg;
  cfg.kind = DriveKind::kComboB;
  cfg.SetMemory(1, 0xE000, std::vector<std::uint8_t>(16, 0xAB));
  DriveFixture f(cfg);
  std::vector<std::uint8_t> b0(0xFFFE, 0);
  std::vector<std::uint8_t> b1(0xF000, 0);
  b0[0] = 7;
  b1[5] = 9;
  // Bank 1 carries at E000h the same 16 bytes the drive already holds there. The drive leaves them
  // out of the sum, so the checksum is only 7 + 9 = 16.
  std::fill_n(b1.begin() + 0xE000, 16, 0xAB);  // the drive's own bytes sent back to it
  f.Stage(0, b0);
  f.Stage(1, b1);
  EXPECT_TRUE(f.Trigger(5, 0xE2, 16).good());
}

TEST(VirtualDriveFlash, NeverReturnsAndTrayOpensAfterProgramming) {
  DriveConfig gone;
  gone.never_returns = true;
  DriveFixture f(gone);
  f.Stage(0, {1, 2});
  // Bank 0 of {1, 2} sums to 3, the checksum sent.
  ASSERT_TRUE(f.Trigger(4, 0xE1, 3).good());
  // With never_returns the drive stays busy even ten million ms later.
  f.clock.Advance(10'000'000);
  EXPECT_EQ(f.Tur().sense, kSenseBusy);

  DriveConfig tray;
  tray.programming_ms = 1000;
  tray.tray_open_after_ms = 5000;
  DriveFixture t(tray);
  t.Stage(0, {1, 2});
  ASSERT_TRUE(t.Trigger(4, 0xE1, 3).good());
  t.clock.Advance(1000);
  // Programming ends after 1000 ms with the tray open, and the media event shows the tray bit. The
  // tray closes once tray_open_after_ms has also passed.
  EXPECT_EQ(t.Tur().sense, kSenseTrayOpen);
  std::vector<std::uint8_t> ev(8);
  t.In(MakeCdb({0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8}), ev);
  EXPECT_EQ(ev[5] & 0x01, 0x01);
  t.clock.Advance(5000);
  EXPECT_TRUE(t.Tur().good());
}

TEST(VirtualDriveFlash, UnitAttentionOnceAfterProgramming) {
  DriveConfig cfg;
  cfg.programming_ms = 10;
  cfg.unit_attention_after_programming = true;
  DriveFixture f(cfg);
  f.Stage(0, {1});
  ASSERT_TRUE(f.Trigger(4, 0xE1, 1).good());
  f.clock.Advance(10);
  // Power-on-reset unit attention is reported exactly once; the next TUR is good.
  EXPECT_EQ(f.Tur().sense, kSensePowerOnReset);
  EXPECT_TRUE(f.Tur().good());
}

TEST(VirtualDriveFlash, BankWriteNeedsDataOutOfTheDeclaredLength) {
  DriveFixture f;
  std::vector<std::uint8_t> small(10);
  // Declares 100 bytes but carries 10.
  EXPECT_EQ(f.drive.Execute(FlashWriteCdb(5, 0, 100, 0).data(), kSimDirOut, small.data(), 10).sense,
            kSenseInvalidField);
  EXPECT_EQ(f.drive.Execute(FlashWriteCdb(5, 0, 10, 0).data(), kSimDirIn, small.data(), 10).sense,
            kSenseInvalidField);
  EXPECT_EQ(f.Stage(8, small).sense, kSenseInvalidField);
}

// --- faults ---

TEST(VirtualDriveFaults, ByOccurrenceAndTarget) {
  struct Case {
    const char* name;
    Fault fault;
    std::vector<bool> fired;  // per TUR sent
  };
  // Occurrence 0 fires on each matching command and occurrence 2 only on the second. A fault for
  // opcode 12h never fires on a TUR.
  Fault every = Fault::CheckCondition(0x00, {3, 0x11, 0x22}, 0);
  Fault other = Fault::CheckCondition(0x12, {3, 0x11, 0x22}, 1);
  const Case cases[] = {
      {"second", Fault::CheckCondition(0x00, {3, 0x11, 0x22}, 2), {false, true, false}},
      {"every", every, {true, true, true}},
      {"other opcode", other, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveConfig cfg;
    cfg.faults = {c.fault};
    DriveFixture f(cfg);
    for (std::size_t i = 0; i < c.fired.size(); ++i) {
      auto r = f.Tur();
      EXPECT_EQ(!r.good(), c.fired[i]) << c.name << " TUR " << i;
      if (c.fired[i]) {
        EXPECT_EQ(r.sense, (Sense{3, 0x11, 0x22}));
      }
    }
  }
}

TEST(VirtualDriveFaults, TriggerBankBusyAndHangs) {
  DriveConfig cfg;
  Fault bank1;
  bank1.target = FaultTarget::kBank;
  bank1.bank = 1;
  bank1.status = kScsiBusy;
  // A trigger fault, a busy status for the bank 1 stage, a hang on opcode 4Eh, and an ioctl error
  // with code 31 on INQUIRY.
  cfg.faults = {Fault::Trigger({5, 0x1A, 0x00}), bank1, Fault::NeverCompletes(0x4E),
                Fault::IoctlError(0x12, 31, 0)};
  DriveFixture f(cfg);
  EXPECT_TRUE(f.Stage(0, {1}).good());
  auto busy = f.Stage(1, {2});
  EXPECT_EQ(busy.status, kScsiBusy);
  EXPECT_FALSE(f.drive.StagedBank(1).has_value()) << "a faulted command does not reach the drive";
  // The bank fault fired only once, so the repeated stage goes through.
  EXPECT_TRUE(f.Stage(1, {2}).good());
  EXPECT_EQ(f.Trigger(4, 0xE2, 3).sense, (Sense{5, 0x1A, 0x00}));
  // The faulted trigger was answered by the fault alone and was not recorded. The next trigger
  // goes through.
  EXPECT_EQ(f.drive.Triggers().size(), 0u);
  EXPECT_TRUE(f.Trigger(5, 0xE2, 3).good());
  // The result carries the outcome kNeverCompletes instead of a completed status.
  EXPECT_EQ(f.None(MakeCdb({0x4E})).outcome, CommandResult::Outcome::kNeverCompletes);
  std::vector<std::uint8_t> buf(50);
  auto io = f.In(MakeCdb({0x12, 0, 0, 0, 50}), buf);
  EXPECT_EQ(io.outcome, CommandResult::Outcome::kIoctlError);
  EXPECT_EQ(io.error_code, 31u);
}

}  // namespace
}  // namespace omra::sim
