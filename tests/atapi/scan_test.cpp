// Construction: the platform decision, loading ASPI, both drive scans with their order and limits,
// the selection of row 0, and what destruction releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "atapi/tatapi.h"
#include "tests/atapi/atapi_fakes.h"

namespace omra::testing {
namespace {

// Returns the description text of each entered row in row order, stopping at DriveCount.
std::vector<std::string> Descriptions(const TAtapi& atapi) {
  std::vector<std::string> out;
  for (int i = 0; i < atapi.DriveCount; ++i) out.emplace_back(atapi.Drives[i].Description);
  return out;
}

// Returns the adapter, target and LUN of each entered row in row order.
std::vector<Address> Addresses(const TAtapi& atapi) {
  std::vector<Address> out;
  for (int i = 0; i < atapi.DriveCount; ++i) {
    const TDriveEntry& e = atapi.Drives[i];
    out.emplace_back(e.AdapterNo, e.TargetNo, e.LunNo);
  }
  return out;
}

// True when a row still holds its default state: no handle, address 0 and both text fields all
// zero.
bool RowIsZero(const TDriveEntry& e) {
  const TDriveEntry zero{};
  return e.Handle == kNoHandle && e.AdapterNo == 0 && e.TargetNo == 0 && e.LunNo == 0 &&
         std::memcmp(e.Description, zero.Description, sizeof(zero.Description)) == 0 &&
         std::memcmp(e.Revision, zero.Revision, sizeof(zero.Revision)) == 0;
}

// ---- drive letters (NT family) ----

TEST(DriveLetterScan, EntersTheFirstFourOpticalDrivesInLetterOrder) {
  sim::VirtualMachine machine(true);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;
  // Six optical letters but only four rows are filled; C is a fixed disk and is never entered.
  nt.AddDrives("DEGHKM");
  nt.drive_types['C'] = 3;  // a fixed disk

  TAtapi atapi(system, aspi, nt);

  EXPECT_EQ(atapi.IsNT, 1);
  EXPECT_EQ(atapi.DriveCount, 4);
  // Each description is 24 characters, vendor and product from the fake's INQUIRY data, padded
  // with spaces.
  EXPECT_EQ(Descriptions(atapi),
            (std::vector<std::string>{"OMRA    DRIVE D         ", "OMRA    DRIVE E         ",
                                      "OMRA    DRIVE G         ", "OMRA    DRIVE H         "}));
  EXPECT_EQ(std::string(atapi.Drives[0].Revision), "1.00");
  // Only the four entered drives are opened; K and M are never opened once four rows are full.
  EXPECT_EQ(nt.opened_names,
            (std::vector<std::string>{"\\\\.\\D:", "\\\\.\\E:", "\\\\.\\G:", "\\\\.\\H:"}));
  EXPECT_TRUE(RowIsZero(atapi.Drives[4]));
  // Row 0 is current.
  EXPECT_EQ(atapi.DeviceHandle, atapi.Drives[0].Handle);
  // LastOpened holds the handle from the most recent open, here H in row 3, while DeviceHandle
  // follows row 0.
  EXPECT_EQ(atapi.LastOpened, atapi.Drives[3].Handle);
  // No ASPI on this path.
  EXPECT_TRUE(world.load_paths.empty());
  EXPECT_FALSE(atapi.HasAspiLibrary());
  EXPECT_EQ(atapi.ExecRequestBlock(), nullptr);
}

TEST(DriveLetterScan, ExaminesLettersAToYOnly) {
  sim::VirtualMachine machine(true);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;
  nt.AddDrives("Z");

  TAtapi atapi(system, aspi, nt);

  EXPECT_EQ(atapi.DriveCount, 0);
  std::vector<std::string> roots;
  // The scan asks the type of A through Y by root name; Z is never queried, so a drive there is
  // never entered.
  for (char letter = 'A'; letter <= 'Y'; ++letter) roots.push_back(std::string(1, letter) + ":\\");
  EXPECT_EQ(nt.drive_type_queries, roots);
  EXPECT_TRUE(nt.opened_names.empty());
  // Row 0, a zero row, is current.
  EXPECT_EQ(atapi.DeviceHandle, kNoHandle);
  EXPECT_EQ(atapi.LastOpened, kNoHandle);
}

TEST(DriveLetterScan, SkipsDrivesThatDoNotOpenSilently) {
  sim::VirtualMachine machine(true);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;
  nt.AddDrives("DEFGHI");
  nt.openable['D'] = false;
  nt.openable['F'] = false;

  TAtapi atapi(system, aspi, nt);

  EXPECT_EQ(atapi.DriveCount, 4);
  EXPECT_EQ(Descriptions(atapi),
            (std::vector<std::string>{"OMRA    DRIVE E         ", "OMRA    DRIVE G         ",
                                      "OMRA    DRIVE H         ", "OMRA    DRIVE I         "}));
  EXPECT_TRUE(system.Messages().empty());
}

TEST(DriveLetterScan, RemembersAFailedLastOpen) {
  sim::VirtualMachine machine(true);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;
  nt.AddDrives("DE");
  nt.openable['E'] = false;

  {
    TAtapi atapi(system, aspi, nt);
    EXPECT_EQ(atapi.DriveCount, 1);
    // LastOpened keeps the invalid-handle value from E's failed open, while D alone has a row.
    EXPECT_EQ(atapi.LastOpened, kInvalidHandle);
  }
  // Only the real handle is closed, never the invalid-handle value.
  EXPECT_EQ(nt.closed, std::vector<SysHandle>{0x100});
}

TEST(DriveLetterScan, ClosesEveryHandleOnceAtDestruction) {
  sim::VirtualMachine machine(true);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;
  nt.AddDrives("DEFGHI");
  std::vector<SysHandle> row_handles;
  {
    TAtapi atapi(system, aspi, nt);
    for (int i = 0; i < atapi.DriveCount; ++i) row_handles.push_back(atapi.Drives[i].Handle);
    EXPECT_TRUE(nt.closed.empty());
  }
  std::vector<SysHandle> closed = nt.closed;
  std::sort(closed.begin(), closed.end());
  std::sort(row_handles.begin(), row_handles.end());
  // Sorting both lists makes the check ignore the order of closing; each row handle is closed
  // exactly once.
  EXPECT_EQ(closed, row_handles);
  // Every handle that was opened is closed.
  EXPECT_EQ(nt.handles.size(), closed.size());
}

TEST(DriveLetterScan, FailedInquiryStillEntersTheDriveWithEmptyTexts) {
  sim::VirtualMachine machine(true);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;
  nt.drive_types['D'] = kDriveCdrom;  // answers no INQUIRY data
  // Every command on this drive ends in check condition, so its INQUIRY fails.
  nt.drive = [](TPassThroughArea& area) { area.Sptd.ScsiStatus = 2; };

  TAtapi atapi(system, aspi, nt);

  EXPECT_EQ(atapi.DriveCount, 1);
  EXPECT_STREQ(atapi.Drives[0].Description, "");
  EXPECT_STREQ(atapi.Drives[0].Revision, "");
  // The drive still gets a row and keeps its open handle, with both text fields left empty.
  EXPECT_NE(atapi.Drives[0].Handle, kNoHandle);
}

TEST(DriveLetterScan, CopiesInquiryTextsUpToTheFirstZeroAndWithinTheirWidth) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 50> data;
    std::string description;
    std::string revision;
  };
  std::array<std::uint8_t, 50> full{};
  std::fill(full.begin(), full.end(), 'X');
  std::array<std::uint8_t, 50> short_texts = InquiryData("AB", "", "");
  // Vendor text starts at byte 8 of the INQUIRY data, so a zero at byte 10 ends the description
  // after "AB".
  short_texts[10] = 0;  // vendor "AB" then a zero
  // Revision starts at byte 32, so a zero at byte 33 leaves a revision of one space.
  short_texts[33] = 0;  // revision " " then a zero
  const Case cases[] = {
      {"no zero anywhere", full, std::string(24, 'X'), "XXXX"},
      {"zero inside", short_texts, "AB", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::VirtualMachine machine(true);
    sim::VirtualSystem& system = machine.system();
    AspiWorld world;
    FakeAspi aspi(world);
    FakeNtDeviceIo nt;
    nt.drive_types['D'] = kDriveCdrom;
    nt.inquiry['D'] = c.data;

    TAtapi atapi(system, aspi, nt);

    ASSERT_EQ(atapi.DriveCount, 1);
    EXPECT_EQ(std::string(atapi.Drives[0].Description), c.description);
    EXPECT_EQ(std::string(atapi.Drives[0].Revision), c.revision);
    // The rest of both fields stays zero.
    for (std::size_t i = c.description.size(); i < sizeof(atapi.Drives[0].Description); ++i) {
      EXPECT_EQ(atapi.Drives[0].Description[i], 0) << i;
    }
    for (std::size_t i = c.revision.size(); i < sizeof(atapi.Drives[0].Revision); ++i) {
      EXPECT_EQ(atapi.Drives[0].Revision[i], 0) << i;
    }
  }
}

TEST(SelectDevice, MakesARowCurrent) {
  sim::VirtualMachine machine(true);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;
  nt.AddDrives("DE");
  TAtapi atapi(system, aspi, nt);
  nt.ioctls.clear();

  // SelectDevice moves DeviceHandle to the chosen row, and later commands go to that row's handle.
  atapi.SelectDevice(1);
  atapi.TestUnitReady();

  EXPECT_EQ(atapi.DeviceHandle, atapi.Drives[1].Handle);
  ASSERT_EQ(nt.ioctls.size(), 1u);
  EXPECT_EQ(nt.ioctls[0].handle, atapi.Drives[1].Handle);
}

// ---- ASPI (95/98/Me) ----

TEST(AspiScan, LoadsTheLibraryFromTheSystemDirectoryOnly) {
  for (const std::string& dir : {std::string("C:\\WINDOWS\\SYSTEM"),
                                 std::string("D:\\") + std::string(200, 'w') + "\\SYSTEM"}) {
    sim::VirtualMachine machine(false);
    sim::VirtualSystem& system = machine.system();
    system.SetSystemDirectory(dir);
    AspiWorld world;
    FakeAspi aspi(world);
    FakeNtDeviceIo nt;

    TAtapi atapi(system, aspi, nt);

    EXPECT_EQ(atapi.IsNT, 0);
    // The library is asked for only once, by the system directory joined with its file name.
    EXPECT_EQ(world.load_paths, std::vector<std::string>{dir + "\\WNASPI32.DLL"});
    EXPECT_TRUE(atapi.HasAspiLibrary());
    EXPECT_NE(atapi.ExecRequestBlock(), nullptr);
    EXPECT_TRUE(system.Messages().empty());
    // No drive letters are examined on this path.
    EXPECT_TRUE(nt.drive_type_queries.empty());
  }
}

TEST(AspiScan, MissingOrIncompleteLibraryOnlyShowsTheMessage) {
  struct Case {
    const char* name;
    bool present;
    bool info;
    bool send;
  };
  for (const Case& c :
       {Case{"missing", false, true, true}, Case{"no support info", true, false, true},
        Case{"no send command", true, true, false}}) {
    SCOPED_TRACE(c.name);
    sim::VirtualMachine machine(false);
    sim::VirtualSystem& system = machine.system();
    AspiWorld world;
    world.library_present = c.present;
    world.has_support_info = c.info;
    world.has_send_command = c.send;
    world.support_info = 1;
    world.device_types[{0, 0, 0}] = 5;
    FakeAspi aspi(world);
    FakeNtDeviceIo nt;

    TAtapi atapi(system, aspi, nt);

    EXPECT_EQ(system.Messages(), std::vector<std::string>{"WNASPI32.DLL not found"});
    EXPECT_EQ(atapi.DriveCount, 0);
    EXPECT_FALSE(atapi.HasAspiLibrary());
    EXPECT_EQ(atapi.ExecRequestBlock(), nullptr);
    EXPECT_EQ(world.support_info_calls, 0);
    EXPECT_TRUE(world.gdev_requests.empty());
    // An incomplete library is not kept loaded.
    if (c.present) {
      // A library that loaded but lacks an export is unloaded again before construction returns.
      EXPECT_TRUE(world.module_destroyed);
    }
  }
}

TEST(AspiScan, AsksEveryAddressWithLunFastest) {
  sim::VirtualMachine machine(false);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  // The high byte is set to show it is ignored; 0xFF02 yields two adapters.
  world.support_info = 0xFF02;  // only the low byte counts: two adapters
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;

  TAtapi atapi(system, aspi, nt);

  std::vector<Address> expected;
  for (int a = 0; a < 2; ++a)
    for (int t = 0; t < 8; ++t)
      for (int l = 0; l < 8; ++l) expected.emplace_back(a, t, l);
  EXPECT_EQ(world.gdev_requests, expected);
  EXPECT_EQ(atapi.DriveCount, 0);
}

TEST(AspiScan, EntersOnlyCdDevicesThatAnsweredInAddressOrder) {
  sim::VirtualMachine machine(false);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  world.support_info = 2;
  world.device_types[{1, 7, 7}] = 5;
  world.device_types[{0, 1, 0}] = 5;
  world.device_types[{0, 0, 1}] = 5;
  world.device_types[{0, 0, 0}] = 0;  // a disk
  world.device_types[{0, 2, 0}] = 1;  // a tape
  world.device_types[{0, 3, 0}] = 5;
  // A CD type with a bad status is left out just like a disk or a tape.
  world.gdev_status[{0, 3, 0}] = kSsErr;  // did not answer properly
  world.inquiry[{0, 1, 0}] = InquiryData("OMRA", "WRITER", "2.10");
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;

  TAtapi atapi(system, aspi, nt);

  // Rows follow scan order, not the order the fake was filled: 0,0,1 comes before 0,1,0, which
  // comes before 1,7,7.
  EXPECT_EQ(Addresses(atapi), (std::vector<Address>{{0, 0, 1}, {0, 1, 0}, {1, 7, 7}}));
  EXPECT_EQ(std::string(atapi.Drives[1].Description), "OMRA    WRITER          ");
  EXPECT_EQ(std::string(atapi.Drives[1].Revision), "2.10");
  EXPECT_STREQ(atapi.Drives[0].Description, "");
  // On this path rows have no handle; a device whose INQUIRY brought no texts still gets a row.
  EXPECT_EQ(atapi.Drives[0].Handle, kNoHandle);
  // Each entered device got an INQUIRY at its own address.
  std::vector<Address> inquired;
  for (const auto& srb : world.execs) {
    // Opcode 0x12 is INQUIRY; the only commands sent during the scan are one per entered device.
    EXPECT_EQ(srb.CDBByte[0], 0x12);
    inquired.emplace_back(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
  }
  EXPECT_EQ(inquired, Addresses(atapi));
  // Row 0 is current.
  EXPECT_EQ(atapi.AdapterNo, 0);
  EXPECT_EQ(atapi.TargetNo, 0);
  // Row 0's address is copied into the current address, here 0, 0, 1.
  EXPECT_EQ(atapi.LunNo, 1);
}

TEST(AspiScan, PumpsMessagesWhileARequestIsPending) {
  sim::VirtualMachine machine(false);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  world.support_info = 1;
  world.device_types[{0, 4, 2}] = 5;
  // This device's request stays pending for three pump calls before it completes.
  world.gdev_pumps[{0, 4, 2}] = 3;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;

  // The fourth constructor argument is called while a device query is pending, letting the caller
  // process messages during the wait.
  TAtapi atapi(system, aspi, nt, [&world] { world.Pump(); });

  EXPECT_EQ(world.pump_calls, 3);
  EXPECT_EQ(Addresses(atapi), (std::vector<Address>{{0, 4, 2}}));
}

TEST(AspiScan, StopsEnteringAtTwentyRows) {
  sim::VirtualMachine machine(false);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  world.support_info = 1;
  for (int t = 0; t < 8; ++t)
    for (int l = 0; l < 8; ++l) world.device_types[{0, t, l}] = 5;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;

  TAtapi atapi(system, aspi, nt);

  EXPECT_EQ(atapi.DriveCount, kMaxDrives);
  // LUN changes fastest, so target 0 gives 8 rows, target 1 gives 8 more, and target 2, LUNs 0 to
  // 3, gives rows 17 to 20.
  EXPECT_EQ(Addresses(atapi).back(), (Address{0, 2, 3}));  // the twentieth address
  // Devices past the twentieth are not sent an INQUIRY.
  EXPECT_EQ(world.execs.size(), 20u);
}

TEST(AspiScan, DestructionUnloadsTheLibrary) {
  sim::VirtualMachine machine(false);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;
  {
    TAtapi atapi(system, aspi, nt);
    EXPECT_FALSE(world.module_destroyed);
  }
  // Destruction unloads the ASPI library.
  EXPECT_TRUE(world.module_destroyed);
  // No device handles are closed on the ASPI path, since its rows hold none.
  EXPECT_TRUE(nt.closed.empty());
}

}  // namespace
}  // namespace omra::testing
