// Every standard and vendor command: the command block, the direction and the length it sends,
// on both transports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "atapi/tatapi.h"
#include "tests/atapi/atapi_fakes.h"

namespace omra::testing {
namespace {

using Buffer = std::vector<std::uint8_t>;

// One command under test. send issues it through TAtapi into the given buffer and returns its
// status. cdb holds the expected first twelve command bytes. direction is one of kDirIn, kDirOut
// or kDirNone, and length is the expected transfer size. Each case runs on both transports.
struct CommandCase {
  std::string name;
  std::function<std::uint8_t(TAtapi&, std::uint8_t*)> send;
  Cdb cdb;
  std::uint8_t direction;
  std::uint32_t length;
};

// The vendor signature as the drives expect it in bytes 3-4.
constexpr std::uint8_t S0 = kVendorSignature[0];
constexpr std::uint8_t S1 = kVendorSignature[1];

// Worked layouts from the table: two-byte fields go out high byte first, so 0x0102 becomes
// 0x01,0x02. FlashWrite's 0xF000 fills bytes 8-9 and sets the transfer length to 61440.
// ReadFirmwareArea's 0xFFFE gives 65534 bytes. ReadMemoryA puts its count in byte 8 and
// ReadMemoryB puts it in byte 9; both move 256 bytes. INQUIRY asks for 0x32, which is 50, and
// REQUEST SENSE asks for 0x0E, which is 14.
std::vector<CommandCase> Commands() {
  return {
      {"TestUnitReady",
       [](TAtapi& a, std::uint8_t*) { return a.TestUnitReady(); },
       {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       kDirNone,
       0},
      {"Inquiry",
       [](TAtapi& a, std::uint8_t* b) { return a.Inquiry(b); },
       {0x12, 0, 0, 0, 0x32, 0, 0, 0, 0, 0, 0, 0},
       kDirIn,
       50},
      {"RequestSense",
       [](TAtapi& a, std::uint8_t* b) { return a.RequestSense(b); },
       {0x03, 0, 0, 0, 0x0E, 0, 0, 0, 0, 0, 0, 0},
       kDirIn,
       14},
      {"EjectMedium",
       [](TAtapi& a, std::uint8_t*) { return a.EjectMedium(); },
       {0x1B, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0},
       kDirNone,
       0},
      {"StopUnit",
       [](TAtapi& a, std::uint8_t*) { return a.StopUnit(); },
       {0x1B, 0, 0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0},
       kDirNone,
       0},
      {"StopPlayScan",
       [](TAtapi& a, std::uint8_t*) { return a.StopPlayScan(); },
       {0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       kDirNone,
       0},
      {"ModeSenseCapabilities",
       [](TAtapi& a, std::uint8_t* b) { return a.ModeSenseCapabilities(b); },
       {0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00, 0, 0, 0},
       kDirIn,
       256},
      {"GetEventStatus_Media8",
       [](TAtapi& a, std::uint8_t* b) { return a.GetEventStatus(b, 0x10, 8); },
       {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0x00, 0x08, 0, 0, 0},
       kDirIn,
       8},
      {"GetEventStatus_Wide",
       [](TAtapi& a, std::uint8_t* b) { return a.GetEventStatus(b, 0x7E, 0x0102); },
       {0x4A, 0x01, 0, 0, 0x7E, 0, 0, 0x01, 0x02, 0, 0, 0},
       kDirIn,
       0x0102},
      {"FlashWrite_Bank2",
       [](TAtapi& a, std::uint8_t* b) { return a.FlashWrite(b, 5, 2, 0xF000, 0); },
       {0x5A, 0, 0x38, S0, S1, 0xA0, 0x05, 0x02, 0xF0, 0x00, 0x00, 0x00},
       kDirOut,
       61440},
      {"FlashWrite_Trigger",
       [](TAtapi& a, std::uint8_t* b) { return a.FlashWrite(b, 4, 0xE2, 128, 0xBEEF); },
       {0x5A, 0, 0x38, S0, S1, 0xA0, 0x04, 0xE2, 0x00, 0x80, 0xBE, 0xEF},
       kDirOut,
       128},
      {"ReadMemoryA",
       [](TAtapi& a, std::uint8_t* b) { return a.ReadMemoryA(b, 1, 0xE000); },
       {0x5A, 0, 0x32, S0, S1, 0x10, 0xE0, 0x00, 0x01, 0x00, 0, 0},
       kDirIn,
       256},
      {"ReadMemoryB",
       [](TAtapi& a, std::uint8_t* b) { return a.ReadMemoryB(b, 1, 0xE000); },
       {0x5A, 0, 0x38, S0, S1, 0x11, 0xE0, 0x00, 0x00, 0x01, 0, 0},
       kDirIn,
       256},
      {"ReadConfigBlock",
       [](TAtapi& a, std::uint8_t* b) { return a.ReadConfigBlock(b); },
       {0x5A, 0, 0x38, S0, S1, 0xA3, 0, 0, 0, 0, 0, 0},
       kDirIn,
       65536},
      {"WriteMemory",
       [](TAtapi& a, std::uint8_t* b) { return a.WriteMemory(b, 3, 0x1234, 128); },
       {0x5A, 0, 0x38, S0, S1, 0xA2, 0x00, 0x03, 0x12, 0x34, 0x00, 0x80},
       kDirOut,
       128},
      // Only the low 16 bits of the address go out.
      {"WriteMemory_HighAddress",
       [](TAtapi& a, std::uint8_t* b) { return a.WriteMemory(b, 7, 0x0005ABCD, 255); },
       {0x5A, 0, 0x38, S0, S1, 0xA2, 0x00, 0x07, 0xAB, 0xCD, 0x00, 0xFF},
       kDirOut,
       255},
      {"ReadFirmwareArea",
       [](TAtapi& a, std::uint8_t* b) { return a.ReadFirmwareArea(b, 0xFFFE); },
       {0x5A, 0, 0x33, S0, S1, 0x10, 0x00, 0x00, 0xFF, 0xFE, 0, 0},
       kDirIn,
       65534},
  };
}

// gtest uses this overload to print a failing parameter by its name instead of dumping its bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

// gtest requires instantiated test names to be unique and made of letters, digits and underscores,
// which is why the case names use underscores.
std::string CaseName(const ::testing::TestParamInfo<CommandCase>& info) {
  return info.param.name;
}

class CommandOnPassThrough : public ::testing::TestWithParam<CommandCase> {};

// With the machine built as true, every command is expected to travel as a single DeviceIoControl
// call.
TEST_P(CommandOnPassThrough, SendsItsBlockDirectionAndLength) {
  const CommandCase& c = GetParam();
  sim::VirtualMachine machine(true);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;
  nt.AddDrives("E");
  TAtapi atapi(system, aspi, nt);
  // Construction may already have talked to drive E:, so the record is cleared to leave only the
  // command under test.
  nt.ioctls.clear();
  // The buffer covers the largest transfer in the table, ReadConfigBlock's 65536 bytes.
  Buffer buffer(65536 + 16);

  EXPECT_EQ(c.send(atapi, buffer.data()), kStatusGood);

  ASSERT_EQ(nt.ioctls.size(), 1u);
  const SCSI_PASS_THROUGH_DIRECT& sptd = nt.ioctls[0].area.Sptd;
  Cdb sent{};
  std::copy_n(sptd.Cdb, 12, sent.begin());
  EXPECT_EQ(sent, c.cdb);
  // The sixteen-byte command area is filled only up to CdbLength, and the last four bytes must
  // stay zero.
  for (int i = 12; i < 16; ++i) EXPECT_EQ(sptd.Cdb[i], 0) << "byte " << i;
  EXPECT_EQ(sptd.CdbLength, 12);
  EXPECT_EQ(sptd.DataTransferLength, c.length);
  // Maps the table's direction to the pass-through direction constant the ioctl structure expects.
  const std::uint8_t data_in = c.direction == kDirIn    ? kScsiIoctlDataIn
                               : c.direction == kDirOut ? kScsiIoctlDataOut
                                                        : kScsiIoctlDataUnspecified;
  EXPECT_EQ(sptd.DataIn, data_in);
  // Commands without data go out with no buffer at all.
  EXPECT_EQ(sptd.DataBuffer, c.length == 0 ? nullptr : buffer.data());
}

INSTANTIATE_TEST_SUITE_P(AllCommands, CommandOnPassThrough, ::testing::ValuesIn(Commands()),
                         CaseName);

class CommandOnAspi : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandOnAspi, SendsItsBlockDirectionAndLength) {
  const CommandCase& c = GetParam();
  // One host adapter is reported, and a device of SCSI peripheral type 5 (CD/DVD) answers at
  // adapter 0, target 3, LUN 1. The commands are expected to reach that address through ASPI.
  sim::VirtualMachine machine(false);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  world.support_info = 1;
  world.device_types[{0, 3, 1}] = 5;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;
  TAtapi atapi(system, aspi, nt);
  // Drops whatever execute requests construction sent, so only the command under test is counted.
  world.execs.clear();
  Buffer buffer(65536 + 16);

  EXPECT_EQ(c.send(atapi, buffer.data()), kStatusGood);

  ASSERT_EQ(world.execs.size(), 1u);
  const SRB_ExecSCSICmd& srb = world.execs[0];
  Cdb sent{};
  std::copy_n(srb.CDBByte, 12, sent.begin());
  EXPECT_EQ(sent, c.cdb);
  for (int i = 12; i < 16; ++i) EXPECT_EQ(srb.CDBByte[i], 0) << "byte " << i;
  EXPECT_EQ(srb.SRB_CDBLen, 12);
  EXPECT_EQ(static_cast<std::uint32_t>(srb.SRB_BufLen), c.length);
  // Every request also asks for event notification, on top of its data direction.
  EXPECT_EQ(srb.SRB_Flags, c.direction | kSrbEventNotify);
  EXPECT_EQ(static_cast<std::uint8_t*>(srb.SRB_BufPointer),
            c.length == 0 ? nullptr : buffer.data());
}

INSTANTIATE_TEST_SUITE_P(AllCommands, CommandOnAspi, ::testing::ValuesIn(Commands()), CaseName);

// A command writes its parameters into a copy: the next command of the same kind starts again
// from the unchanged template.
TEST(CommandTemplates, ParametersDoNotLeakIntoTheNextCommand) {
  // Each command is sent first with non-zero arguments and then with zero arguments. If a template
  // kept the earlier values, the second command's bytes would not be zero.
  sim::VirtualMachine machine(true);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;
  nt.AddDrives("D");
  TAtapi atapi(system, aspi, nt);
  nt.ioctls.clear();
  Buffer buffer(256);

  atapi.ReadMemoryA(buffer.data(), 7, 0xFFFF);
  atapi.ReadMemoryA(buffer.data(), 0, 0x0000);
  atapi.GetEventStatus(buffer.data(), 0x10, 8);
  atapi.GetEventStatus(buffer.data(), 0x00, 0);

  ASSERT_EQ(nt.ioctls.size(), 4u);
  EXPECT_EQ(nt.ioctls[1].area.Sptd.Cdb[6], 0);
  EXPECT_EQ(nt.ioctls[1].area.Sptd.Cdb[7], 0);
  EXPECT_EQ(nt.ioctls[1].area.Sptd.Cdb[8], 0);
  EXPECT_EQ(nt.ioctls[3].area.Sptd.Cdb[4], 0);
  EXPECT_EQ(nt.ioctls[3].area.Sptd.Cdb[8], 0);
  // A zero-length event request carries no data.
  EXPECT_EQ(nt.ioctls[3].area.Sptd.DataTransferLength, 0u);
}

// INQUIRY asks for 50 bytes only; the rest of a larger buffer is never written.
TEST(CommandTemplates, InquiryNeverWritesBeyondFiftyBytes) {
  sim::VirtualMachine machine(true);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;
  nt.AddDrives("D");
  TAtapi atapi(system, aspi, nt);
  // The drive fills exactly DataTransferLength bytes with 0xAA. With a length of 50, bytes 0-49
  // change and byte 50 keeps its zero.
  nt.drive = [](TPassThroughArea& area) {
    std::fill_n(static_cast<std::uint8_t*>(area.Sptd.DataBuffer), area.Sptd.DataTransferLength,
                0xAA);
  };
  std::array<std::uint8_t, 256> buffer{};

  atapi.Inquiry(buffer.data());

  EXPECT_EQ(buffer[49], 0xAA);
  EXPECT_EQ(buffer[50], 0x00);
}

}  // namespace
}  // namespace omra::testing
