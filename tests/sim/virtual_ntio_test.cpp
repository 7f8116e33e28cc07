/*
 * Tests the simulated NT device layer of VirtualMachine: drive type queries, opening and closing
 * device handles, and SCSI pass-through requests sent through DeviceIoControl. The fixture adds a
 * default drive at D, builds each request by hand into a zeroed TPassThroughArea, and sends it
 * with the same area as input and output buffer, so results are read back from that struct. Tests
 * check the returned status, sense bytes and last error, then the machine's trace, whose last
 * entry describes the most recent accepted command. Tests that need hangs or ioctl errors build a
 * fresh machine whose drive config carries the faults.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "sim/virtual_machine.h"
#include "sim_test_util.h"

namespace omra::sim {
namespace {

using testing::MakeCdb;

class VirtualPassThrough : public ::testing::Test {
 protected:
  // Every test in this fixture can open D as a device; the address is kept so a test can change
  // the drive's config before sending.
  VirtualPassThrough() { drive = &machine.AddDriveAtLetter('D', DriveConfig{}); }

  // A pass-through area filled by hand, as the program fills it.
  TPassThroughArea Area(const testing::Block& cdb, std::uint8_t data_in, void* buf,
                        std::uint32_t len) {
    // The area is zeroed first, so the sense buffer and any field not set here start at zero; the
    // sense tests rely on untouched bytes reading back as zero.
    TPassThroughArea a;
    std::memset(&a, 0, sizeof a);
    a.Sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    a.Sptd.CdbLength = 12;
    a.Sptd.SenseInfoLength = 24;
    a.Sptd.DataIn = data_in;
    a.Sptd.DataTransferLength = len;
    a.Sptd.TimeOutValue = 60;
    a.Sptd.DataBuffer = buf;
    // Sense data is written inside the area itself, at the SenseBuffer member, so tests can read
    // it straight from the returned struct.
    a.Sptd.SenseInfoOffset = offsetof(TPassThroughArea, SenseBuffer);
    std::memcpy(a.Sptd.Cdb, cdb.data(), 12);
    return a;
  }

  bool Send(SysHandle h, TPassThroughArea& a) {
    std::uint32_t returned = 0;
    // The area serves as both input and output buffer, as in a real direct pass-through call; the
    // returned byte count is ignored.
    return machine.nt().DeviceIoControl(h, kIoctlScsiPassThroughDirect, &a, sizeof a, &a, sizeof a,
                                        &returned);
  }

  VirtualMachine machine;
  VirtualDrive* drive = nullptr;
};

TEST_F(VirtualPassThrough, DriveTypesAndOpening) {
  machine.AddDriveAtLetter('F', DriveConfig{});
  machine.nt().SetOpenFails('F');
  // Only the configured drive reports as a CD-ROM; C is fixed and E has no drive. The root path
  // needs its trailing backslash: "D:" alone is refused.
  EXPECT_EQ(machine.nt().QueryDriveType("D:\\"), kDriveCdrom);
  EXPECT_EQ(machine.nt().QueryDriveType("C:\\"), kDriveFixed);
  EXPECT_EQ(machine.nt().QueryDriveType("E:\\"), kDriveNoRootDir);
  EXPECT_EQ(machine.nt().QueryDriveType("D:"), kDriveNoRootDir);

  const SysHandle d = machine.nt().OpenDevice("\\\\.\\D:");
  EXPECT_NE(d, kInvalidHandle);
  EXPECT_NE(d, kNoHandle);
  // F exists but its open is forced to fail, which sets access denied; a path without the device
  // prefix fails as file not found.
  EXPECT_EQ(machine.nt().OpenDevice("\\\\.\\F:"), kInvalidHandle);
  EXPECT_EQ(machine.nt().GetLastError(), kErrorAccessDenied);
  EXPECT_EQ(machine.nt().OpenDevice("D:"), kInvalidHandle);
  EXPECT_EQ(machine.nt().GetLastError(), kErrorFileNotFound);
  // Failed opens leave no handle behind, so only d counts. Closing d a second time is not an error
  // return but is counted as a bad close.
  EXPECT_EQ(machine.nt().OpenHandles(), 1);
  machine.nt().CloseHandle(d);
  EXPECT_EQ(machine.nt().OpenHandles(), 0);
  machine.nt().CloseHandle(d);
  EXPECT_EQ(machine.nt().BadCloses(), 1);
}

TEST_F(VirtualPassThrough, DataInMapsToTheDirectionOfTheCommand) {
  const SysHandle h = machine.nt().OpenDevice("\\\\.\\D:");
  struct Case {
    std::uint8_t data_in;
    std::uint8_t direction;
  };
  // Each DataIn value must reach the trace as the direction value paired with it here.
  for (const Case& c : {Case{kScsiIoctlDataIn, 8}, Case{kScsiIoctlDataOut, 16},
                        Case{kScsiIoctlDataUnspecified, 0}}) {
    auto a = Area(MakeCdb({0x00}), c.data_in, nullptr, 0);
    EXPECT_TRUE(Send(h, a));
    EXPECT_EQ(machine.trace().Entries().back().direction, c.direction);
    EXPECT_EQ(machine.trace().Entries().back().path, "sptd");
    EXPECT_EQ(machine.trace().Entries().back().device, "D:");
  }
}

TEST_F(VirtualPassThrough, GoodCommandMovesDataAndReportsStatusZero) {
  const SysHandle h = machine.nt().OpenDevice("\\\\.\\D:");
  DataBuffer<50> buf{};
  auto a = Area(MakeCdb({0x12, 0, 0, 0, 50}), kScsiIoctlDataIn, buf.data(), 50);
  // The status is preset to a nonzero value so the test proves a good command overwrites it with
  // zero.
  a.Sptd.ScsiStatus = 0x77;
  ASSERT_TRUE(Send(h, a));
  EXPECT_EQ(a.Sptd.ScsiStatus, 0);
  EXPECT_EQ(buf[0], 0x05);
  // No sense is written on success, so the zeroed sense byte stays zero.
  EXPECT_EQ(a.SenseBuffer[2], 0);
}

TEST_F(VirtualPassThrough, CheckConditionWritesSenseAtTheOffset) {
  // With no medium, the drive answers with check condition and sense data.
  drive->config().medium_present = false;
  const SysHandle h = machine.nt().OpenDevice("\\\\.\\D:");
  auto a = Area(MakeCdb({0x00}), kScsiIoctlDataUnspecified, nullptr, 0);
  ASSERT_TRUE(Send(h, a));
  EXPECT_EQ(a.Sptd.ScsiStatus, kScsiCheckCondition);
  EXPECT_EQ(a.SenseBuffer[0], 0x70);
  EXPECT_EQ(a.SenseBuffer[2], 0x02);
  EXPECT_EQ(a.SenseBuffer[12], 0x3A);
  // Filler stays zero, showing the sense bytes are placed at SenseInfoOffset and nowhere else.
  EXPECT_EQ(a.Filler, 0u);
  EXPECT_EQ(machine.trace().Entries().back().status, kScsiCheckCondition);

  // A shorter sense length is honoured.
  auto b = Area(MakeCdb({0x00}), kScsiIoctlDataUnspecified, nullptr, 0);
  // Only 3 sense bytes are copied: bytes 0 to 2 hold data, while byte 12, which held data in the
  // full 24-byte case, stays at its zeroed value.
  b.Sptd.SenseInfoLength = 3;
  ASSERT_TRUE(Send(h, b));
  EXPECT_EQ(b.SenseBuffer[2], 0x02);
  EXPECT_EQ(b.SenseBuffer[12], 0x00);
}

TEST_F(VirtualPassThrough, HangingRequestFailsWithSemaphoreTimeoutAfterItsTimeOut) {
  VirtualMachine m;
  DriveConfig cfg;
  // The hanging command fails only after its own TimeOutValue of 60 seconds, which moves the
  // virtual clock to 60000 ms.
  cfg.faults = {Fault::NeverCompletes(0x00)};
  m.AddDriveAtLetter('D', cfg);
  const SysHandle h = m.nt().OpenDevice("\\\\.\\D:");
  auto a = Area(MakeCdb({0x00}), kScsiIoctlDataUnspecified, nullptr, 0);
  std::uint32_t returned = 0;
  EXPECT_FALSE(m.nt().DeviceIoControl(h, kIoctlScsiPassThroughDirect, &a, sizeof a, &a, sizeof a,
                                      &returned));
  EXPECT_EQ(m.nt().GetLastError(), kErrorSemTimeout);
  EXPECT_EQ(m.clock().NowMs(), 60000u);
  EXPECT_EQ(a.Sptd.ScsiStatus, 0);
  EXPECT_FALSE(m.trace().Entries().back().completed);
  EXPECT_EQ(m.trace().Entries().back().ioctl_error, kErrorSemTimeout);
  // The trace entry keeps the start time 0, not the time the call gave up, and is marked not
  // completed.
  EXPECT_EQ(m.trace().Entries().back().time_ms, 0u);
}

TEST_F(VirtualPassThrough, InjectedIoctlErrorKeepsTheChosenStatus) {
  VirtualMachine m;
  DriveConfig cfg;
  // The first fault fails opcode 0x00 with status 0; the second fails opcode 0x12 with error 31
  // and status 8, which must come back in ScsiStatus as kScsiBusy.
  cfg.faults = {Fault::IoctlError(0x00, kErrorIoDevice, 0), Fault::IoctlError(0x12, 31, 8)};
  m.AddDriveAtLetter('D', cfg);
  const SysHandle h = m.nt().OpenDevice("\\\\.\\D:");
  auto a = Area(MakeCdb({0x00}), kScsiIoctlDataUnspecified, nullptr, 0);
  std::uint32_t returned = 0;
  EXPECT_FALSE(m.nt().DeviceIoControl(h, kIoctlScsiPassThroughDirect, &a, sizeof a, &a, sizeof a,
                                      &returned));
  EXPECT_EQ(m.nt().GetLastError(), kErrorIoDevice);
  EXPECT_EQ(a.Sptd.ScsiStatus, 0);
  DataBuffer<50> buf;
  auto b = Area(MakeCdb({0x12, 0, 0, 0, 50}), kScsiIoctlDataIn, buf.data(), 50);
  EXPECT_FALSE(m.nt().DeviceIoControl(h, kIoctlScsiPassThroughDirect, &b, sizeof b, &b, sizeof b,
                                      &returned));
  EXPECT_EQ(m.nt().GetLastError(), 31u);
  EXPECT_EQ(b.Sptd.ScsiStatus, kScsiBusy);
}

TEST_F(VirtualPassThrough, MalformedRequestsAreRefused) {
  const SysHandle h = machine.nt().OpenDevice("\\\\.\\D:");
  struct Case {
    const char* name;
    void (*spoil)(TPassThroughArea&);
    std::uint32_t error;
  };
  // Each case spoils one field of an otherwise valid request; all must fail with invalid
  // parameter.
  const Case cases[] = {
      {"length field", [](TPassThroughArea& a) { a.Sptd.Length = 40; }, kErrorInvalidParameter},
      {"cdb length", [](TPassThroughArea& a) { a.Sptd.CdbLength = 17; }, kErrorInvalidParameter},
      {"data in", [](TPassThroughArea& a) { a.Sptd.DataIn = 3; }, kErrorInvalidParameter},
      {"null buffer", [](TPassThroughArea& a) { a.Sptd.DataBuffer = nullptr; },
       kErrorInvalidParameter},
      {"sense past the area",
       [](TPassThroughArea& a) { a.Sptd.SenseInfoOffset = sizeof(TPassThroughArea) - 8; },
       kErrorInvalidParameter},
      // The adapter's alignment mask (16 bytes) refuses a direct transfer off it.
      {"buffer off the alignment mask",
       [](TPassThroughArea& a) {
         // The buffer is moved 8 bytes, off the 16-byte mask; DataBuffer<64> leaves room so the
         // shifted 50-byte transfer still lies inside it.
         a.Sptd.DataBuffer = static_cast<std::uint8_t*>(a.Sptd.DataBuffer) + 8;
       },
       kErrorInvalidParameter},
  };
  DataBuffer<64> buf;
  for (const Case& c : cases) {
    auto a = Area(MakeCdb({0x12, 0, 0, 0, 50}), kScsiIoctlDataIn, buf.data(), 50);
    c.spoil(a);
    EXPECT_FALSE(Send(h, a)) << c.name;
    EXPECT_EQ(machine.nt().GetLastError(), c.error) << c.name;
  }
  // A control code other than direct pass-through is refused as an invalid function, and an
  // unknown handle as an invalid handle.
  auto a = Area(MakeCdb({0x00}), 2, nullptr, 0);
  std::uint32_t returned = 0;
  EXPECT_FALSE(machine.nt().DeviceIoControl(h, 0x4D004, &a, sizeof a, &a, sizeof a, &returned));
  EXPECT_EQ(machine.nt().GetLastError(), kErrorInvalidFunction);
  EXPECT_FALSE(Send(9999, a));
  EXPECT_EQ(machine.nt().GetLastError(), kErrorInvalidHandle);
  // No refused request reaches the drive, so none of them leaves a trace entry.
  EXPECT_TRUE(machine.trace().Entries().empty());
}

TEST_F(VirtualPassThrough, FormatMessageTextsAndFailures) {
  char text[80];
  const std::uint32_t n = machine.nt().FormatSystemMessage(kErrorAccessDenied, text, sizeof text);
  // The returned count is used as the text length, since the test does not rely on a terminator.
  EXPECT_EQ(std::string(text, n), "Access is denied.\r\n");
  EXPECT_EQ(machine.nt().FormatSystemMessage(999999, text, sizeof text), 0u);
  EXPECT_EQ(machine.nt().GetLastError(), kErrorMrMidNotFound);
  machine.nt().SetErrorText(31, std::string(80, 'x'));
  // An 80-character text does not fit the 80-byte buffer, so the call returns 0 and sets
  // insufficient buffer.
  EXPECT_EQ(machine.nt().FormatSystemMessage(31, text, sizeof text), 0u);
  EXPECT_EQ(machine.nt().GetLastError(), kErrorInsufficientBuffer);
}

}  // namespace
}  // namespace omra::sim
