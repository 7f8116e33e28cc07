// The Linux pass-through backend: drive letters to /dev/sr*, the SG_IO request it builds from a
// pass-through request, and how the outcome comes back.
#include "platform/linux/linux_sg_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <scsi/sg.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "atapi/tatapi.h"
#include "platform/linux/linux_aspi.h"
#include "platform/linux/linux_syscalls.h"
#include "platform/scsi_requests.h"
#include "sim/virtual_machine.h"

namespace omra {
namespace {

// The system calls as a test wants them answered.
class FakeLinuxSys : public ILinuxSyscalls {
 public:
  // Stat answers only for paths in this map and reports the mapped value as st_mode, so the
  // file-type bits decide what the backend sees; any other path gets -ENOENT.
  std::map<std::string, mode_t> nodes;          // existing paths and their type
  // Checked before exclusive_errors, so a path listed here fails every open, whatever the flags.
  std::map<std::string, int> open_errors;       // errno for paths that do not open
  // Consulted only when the flags carry O_EXCL, so plain opens of the same path still succeed;
  // this models a drive someone else holds exclusively.
  std::map<std::string, int> exclusive_errors;  // errno for paths that do not open with O_EXCL
  // Every path asked about is recorded, so a test can show that a rejected name never reached the
  // system.
  std::vector<std::string> stats;
  struct OpenCall {
    std::string path;
    int flags;
  };
  std::vector<OpenCall> opens;
  // Descriptors in the order they were closed; Close never fails.
  std::vector<int> closes;
  // Rises by one per successful open and is never reused, so tests can predict numbers: D: opens
  // as 3, E: as 4, the next reopen as 5.
  int next_fd = 3;

  // The SG_IO request as it arrived (with the command bytes copied), and the answer.
  std::vector<sg_io_hdr_t> requests;
  // The command bytes are copied because cmdp points into the caller's area, which the test may
  // reuse after the call.
  std::vector<std::vector<std::uint8_t>> commands;
  // The descriptor each SG_IO went to shows whether the exclusive or the plain descriptor carried
  // the command.
  std::vector<int> request_fds;
  // By default the header is left as built and 0 is returned, which reads as a clean completion;
  // tests swap in answers that set statuses, write sense or return a negative errno.
  std::function<int(sg_io_hdr_t&)> answer = [](sg_io_hdr_t&) { return 0; };

  int Stat(const std::string& path, struct stat* info) override {
    stats.push_back(path);
    const auto it = nodes.find(path);
    if (it == nodes.end()) return -ENOENT;
    *info = {};
    info->st_mode = it->second;
    return 0;
  }
  // Errors come back as negated errno values, as with Stat.
  int Open(const std::string& path, int flags) override {
    opens.push_back({path, flags});
    const auto it = open_errors.find(path);
    if (it != open_errors.end()) return -it->second;
    const auto busy = exclusive_errors.find(path);
    if ((flags & O_EXCL) != 0 && busy != exclusive_errors.end()) return -busy->second;
    return next_fd++;
  }
  // The header is copied before answer runs, so requests keeps what the backend built; answer gets
  // the live header so it can write sense through sbp into the caller's area.
  int SgIo(int fd, sg_io_hdr_t* request) override {
    request_fds.push_back(fd);
    requests.push_back(*request);
    const auto* cmd = request->cmdp;
    commands.emplace_back(cmd, cmd + request->cmd_len);
    return answer(*request);
  }
  int Close(int fd) override {
    closes.push_back(fd);
    return 0;
  }
};

// A pass-through request as the drive code fills it.
TPassThroughArea Request(std::uint8_t data_in, void* buffer, std::uint32_t length) {
  TPassThroughArea area{};
  std::memset(&area, 0, sizeof(area));
  area.Sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  area.Sptd.CdbLength = 12;
  // Becomes mx_sb_len of the SG_IO header, as BuildsTheRequestFromThePassThroughArea checks.
  area.Sptd.SenseInfoLength = 24;
  area.Sptd.DataIn = data_in;
  area.Sptd.DataTransferLength = length;
  // Given in seconds here; the built header carries 60000, so the backend converts it to
  // milliseconds.
  area.Sptd.TimeOutValue = 60;
  area.Sptd.DataBuffer = buffer;
  // The backend resolves this offset against the area itself, so sbp ends up pointing at
  // area.SenseBuffer.
  area.Sptd.SenseInfoOffset = offsetof(TPassThroughArea, SenseBuffer);
  // Bytes 0, 4 and 11 hold distinct non-zero values so a test can tell that all twelve bytes were
  // copied in order, the last included.
  area.Sptd.Cdb[0] = 0x12;
  area.Sptd.Cdb[4] = 0x32;
  area.Sptd.Cdb[11] = 0x77;
  return area;
}

// The fake has only /dev/sr3, so opening D: yields descriptor 3 and every Send goes there.
struct Rig {
  FakeLinuxSys sys;
  // sys is declared first, so it is built before io and outlives it, as io is built over it.
  LinuxSgIoDeviceIo io{sys};
  SysHandle handle = kInvalidHandle;

  Rig() {
    sys.nodes["/dev/sr3"] = S_IFBLK | 0660;
    handle = io.OpenDevice("\\\\.\\D:");
  }
  // The area is both input and output, so status and sense come back in the same struct.
  bool Send(TPassThroughArea& area) {
    std::uint32_t returned = 0;
    return io.DeviceIoControl(handle, kIoctlScsiPassThroughDirect, &area, sizeof(area), &area,
                              sizeof(area), &returned);
  }
};

// The letter's distance from A is the sr index: A to sr0, D to sr3, Y to sr24. Devices open
// read-write and non-blocking.
TEST(LinuxDriveLetters, MapLettersAToYToSrDevices) {
  struct Case {
    const char* root;
    const char* device;
    const char* path;
  };
  for (const Case& c :
       {Case{"A:\\", "\\\\.\\A:", "/dev/sr0"}, Case{"D:\\", "\\\\.\\D:", "/dev/sr3"},
        Case{"Y:\\", "\\\\.\\Y:", "/dev/sr24"}}) {
    SCOPED_TRACE(c.root);
    FakeLinuxSys sys;
    sys.nodes[c.path] = S_IFBLK | 0660;
    LinuxSgIoDeviceIo io(sys);

    EXPECT_EQ(io.QueryDriveType(c.root), kDriveCdrom);
    EXPECT_NE(io.OpenDevice(c.device), kInvalidHandle);
    ASSERT_EQ(sys.opens.size(), 1u);
    EXPECT_EQ(sys.opens[0].path, c.path);
    EXPECT_EQ(sys.opens[0].flags, O_RDWR | O_NONBLOCK);
  }
}

// Only a block device counts as a CD-ROM drive; a character device, a regular file or no node at
// all all give kDriveNoRootDir.
TEST(LinuxDriveLetters, ANodeThatIsNotABlockDeviceIsNoDrive) {
  FakeLinuxSys sys;
  sys.nodes["/dev/sr0"] = S_IFCHR | 0660;
  sys.nodes["/dev/sr1"] = S_IFREG | 0644;
  LinuxSgIoDeviceIo io(sys);
  EXPECT_EQ(io.QueryDriveType("A:\\"), kDriveNoRootDir);
  EXPECT_EQ(io.QueryDriveType("B:\\"), kDriveNoRootDir);
  EXPECT_EQ(io.QueryDriveType("C:\\"), kDriveNoRootDir);  // no node at all
}

TEST(LinuxDriveLetters, RejectsEveryOtherName) {
  FakeLinuxSys sys;
  // Nodes sr0 to sr25 all exist, so every rejection below comes from the name alone; Z: is refused
  // even though sr25 is there.
  for (int i = 0; i <= 25; ++i) sys.nodes["/dev/sr" + std::to_string(i)] = S_IFBLK | 0660;
  LinuxSgIoDeviceIo io(sys);
  for (const char* root :
       {"Z:\\", "d:\\", "D:", "D:/", "D:\\\\", "DD:\\", "", "/dev/sr0", "\\\\.\\D:", "@:\\"}) {
    EXPECT_EQ(io.QueryDriveType(root), kDriveNoRootDir) << root;
  }
  for (const char* name : {"\\\\.\\Z:", "\\\\.\\d:", "\\\\?\\D:", "\\\\.\\D:\\",
                           "\\\\.\\DD:", "D:\\", "/dev/sr0", "\\\\.\\D", "//./D:", "\\\\.\\[:"}) {
    EXPECT_EQ(io.OpenDevice(name), kInvalidHandle) << name;
  }
  // Bad names are rejected before any stat or open.
  EXPECT_TRUE(sys.stats.empty());
  EXPECT_TRUE(sys.opens.empty());
}

TEST(LinuxDriveLetters, AFailedOpenGivesTheInvalidHandleAndItsError) {
  struct Case {
    int error;
    std::uint32_t code;
  };
  // EACCES and EPERM both give 5, ENOENT gives 2; any other errno is returned as 0x20000000 ORed
  // with the errno, which FormatSystemMessage turns back into the strerror text.
  for (const Case c : {Case{EACCES, 5}, Case{EPERM, 5}, Case{ENOENT, 2},
                       Case{ENOMEDIUM, 0x20000000u | ENOMEDIUM}}) {
    FakeLinuxSys sys;
    sys.open_errors["/dev/sr3"] = c.error;
    LinuxSgIoDeviceIo io(sys);
    EXPECT_EQ(io.OpenDevice("\\\\.\\D:"), kInvalidHandle);
    EXPECT_EQ(io.GetLastError(), c.code) << "errno " << c.error;
  }
}

// D: and E: get descriptors 3 and 4. A second close of d does nothing, and the object's
// destruction closes 4.
TEST(LinuxHandles, EachDescriptorIsClosedOnce) {
  FakeLinuxSys sys;
  {
    LinuxSgIoDeviceIo io(sys);
    const SysHandle d = io.OpenDevice("\\\\.\\D:");
    const SysHandle e = io.OpenDevice("\\\\.\\E:");
    ASSERT_NE(d, kInvalidHandle);
    ASSERT_NE(d, kNoHandle);
    ASSERT_NE(d, e);
    io.CloseHandle(d);
    io.CloseHandle(d);  // already closed: nothing happens
    EXPECT_EQ(sys.closes, std::vector<int>{3});
  }
  // The rest is closed with the object.
  EXPECT_EQ(sys.closes, (std::vector<int>{3, 4}));
}

// For an update the drive is opened again with O_EXCL, and its commands go there; afterwards it
// is opened plainly again. A drive someone else holds that way (mounted) is refused as busy, and
// its plain descriptor stays in use.
TEST(LinuxHandles, AnUpdateHoldsTheDeviceExclusivelyOrIsToldItIsBusy) {
  FakeLinuxSys sys;
  // E: maps to /dev/sr4; its exclusive open fails with EBUSY while its plain open succeeds.
  sys.exclusive_errors["/dev/sr4"] = EBUSY;
  LinuxSgIoDeviceIo io(sys);
  const SysHandle d = io.OpenDevice("\\\\.\\D:");  // fd 3
  const SysHandle e = io.OpenDevice("\\\\.\\E:");  // fd 4

  // Opens sr3 again with O_EXCL as fd 5 and closes the plain fd 3, so the drive is never left
  // without a descriptor.
  ASSERT_TRUE(io.ClaimExclusive(d));  // fd 5
  ASSERT_EQ(sys.opens.size(), 3u);
  EXPECT_EQ(sys.opens[2].path, "/dev/sr3");
  EXPECT_EQ(sys.opens[2].flags, O_RDWR | O_NONBLOCK | O_EXCL);
  EXPECT_EQ(sys.closes, std::vector<int>{3});
  // A claim already held opens nothing.
  EXPECT_TRUE(io.ClaimExclusive(d));  // already held: nothing opened
  EXPECT_EQ(sys.opens.size(), 3u);
  std::array<std::uint8_t, 50> buffer{};
  TPassThroughArea area = Request(kScsiIoctlDataIn, buffer.data(), 50);
  std::uint32_t returned = 0;
  ASSERT_TRUE(io.DeviceIoControl(d, kIoctlScsiPassThroughDirect, &area, sizeof(area), &area,
                                 sizeof(area), &returned));
  // While the claim is held, commands for d go to the exclusive descriptor.
  EXPECT_EQ(sys.request_fds.back(), 5);

  // Release reopens plainly as fd 6 and closes the exclusive fd 5.
  io.ReleaseExclusive(d);  // fd 6, plain
  EXPECT_EQ(sys.opens.back().flags, O_RDWR | O_NONBLOCK);
  EXPECT_EQ(sys.closes, (std::vector<int>{3, 5}));
  ASSERT_TRUE(io.DeviceIoControl(d, kIoctlScsiPassThroughDirect, &area, sizeof(area), &area,
                                 sizeof(area), &returned));
  EXPECT_EQ(sys.request_fds.back(), 6);

  // The refused claim sets kErrorBusy, whose text is strerror(EBUSY).
  EXPECT_FALSE(io.ClaimExclusive(e));
  EXPECT_EQ(io.GetLastError(), kErrorBusy);
  std::array<char, 128> text{};
  ASSERT_GT(io.FormatSystemMessage(io.GetLastError(), text.data(), text.size()), 0u);
  EXPECT_STREQ(text.data(), std::strerror(EBUSY));
  // The plain descriptor survives a refused claim, so E: stays usable.
  EXPECT_EQ(sys.closes, (std::vector<int>{3, 5}));  // fd 4 still E:'s
  io.ReleaseExclusive(e);                           // nothing was held: nothing happens
  // Five opens: D: and E: plainly, D: exclusively, D: plainly again, and E:'s refused exclusive
  // attempt; releasing E: opened nothing.
  EXPECT_EQ(sys.opens.size(), 5u);
  // kNoHandle is refused with kErrorInvalidHandle before anything is opened.
  EXPECT_FALSE(io.ClaimExclusive(kNoHandle));
  EXPECT_EQ(io.GetLastError(), kErrorInvalidHandle);
}

TEST(LinuxSgIo, BuildsTheRequestFromThePassThroughArea) {
  Rig rig;
  std::array<std::uint8_t, 50> buffer{};
  TPassThroughArea area = Request(kScsiIoctlDataIn, buffer.data(), 50);

  ASSERT_TRUE(rig.Send(area));

  ASSERT_EQ(rig.sys.requests.size(), 1u);
  const sg_io_hdr_t& sg = rig.sys.requests[0];
  EXPECT_EQ(rig.sys.request_fds[0], 3);
  EXPECT_EQ(sg.interface_id, 'S');
  EXPECT_EQ(sg.dxfer_direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(sg.cmd_len, 12);
  EXPECT_EQ(rig.sys.commands[0],
            (std::vector<std::uint8_t>{0x12, 0, 0, 0, 0x32, 0, 0, 0, 0, 0, 0, 0x77}));
  // The caller's buffer is passed straight through, so data lands without a copy.
  EXPECT_EQ(sg.dxferp, buffer.data());
  EXPECT_EQ(sg.dxfer_len, 50u);
  EXPECT_EQ(sg.sbp, area.SenseBuffer);
  EXPECT_EQ(sg.mx_sb_len, 24);
  EXPECT_EQ(sg.timeout, 60000u);
}

TEST(LinuxSgIo, MapsTheDirection) {
  struct Case {
    std::uint8_t data_in;
    std::uint32_t length;
    int direction;
  };
  // DataIn 1 reads from the device, 0 writes to it and 2 moves nothing; a zero length forces
  // SG_DXFER_NONE whatever DataIn says.
  for (const Case c :
       {Case{1, 8, SG_DXFER_FROM_DEV}, Case{0, 8, SG_DXFER_TO_DEV}, Case{2, 8, SG_DXFER_NONE},
        Case{1, 0, SG_DXFER_NONE}, Case{0, 0, SG_DXFER_NONE}}) {
    Rig rig;
    std::array<std::uint8_t, 8> buffer{};
    TPassThroughArea area = Request(c.data_in, buffer.data(), c.length);
    ASSERT_TRUE(rig.Send(area));
    ASSERT_EQ(rig.sys.requests.size(), 1u);
    EXPECT_EQ(rig.sys.requests[0].dxfer_direction, c.direction)
        << "DataIn " << int{c.data_in} << " length " << c.length;
    // With no transfer the length is cleared too, so DataIn 2 with length 8 gives dxfer_len 0.
    if (c.direction == SG_DXFER_NONE) {
      EXPECT_EQ(rig.sys.requests[0].dxfer_len, 0u);
    }
  }
}

// A CHECK CONDITION is a completed command: Send returns true, the status byte is copied into
// ScsiStatus, and the sense, written through sbp, is already in SenseBuffer.
TEST(LinuxSgIo, CheckConditionWithSenseIsACompletedCommand) {
  Rig rig;
  rig.sys.answer = [](sg_io_hdr_t& sg) {
    sg.status = 0x02;
    sg.masked_status = 0x01;
    sg.driver_status = 0x08;  // DRIVER_SENSE
    sg.sbp[0] = 0x70;
    sg.sbp[2] = 0x02;
    sg.sbp[12] = 0x04;
    sg.sbp[13] = 0x01;
    sg.sb_len_wr = 18;
    return 0;
  };
  // No buffer and length 0 are accepted together; only a buffer missing with a non-zero length is
  // refused.
  TPassThroughArea area = Request(kScsiIoctlDataUnspecified, nullptr, 0);

  ASSERT_TRUE(rig.Send(area));

  EXPECT_EQ(area.Sptd.ScsiStatus, 2);
  EXPECT_EQ(area.SenseBuffer[2], 0x02);
  EXPECT_EQ(area.SenseBuffer[12], 0x04);
  EXPECT_EQ(area.SenseBuffer[13], 0x01);
}

// The host status is judged before the driver status: host time-out with driver error still gives
// 121, and the driver's sense flag does not rescue a hard driver error, which gives 31.
TEST(LinuxSgIo, TurnsFailuresIntoWin32Codes) {
  struct Case {
    const char* name;
    int rc;
    unsigned host;
    unsigned driver;
    std::uint32_t code;
  };
  // 121 and 1117 are judged by the SCSI status afterwards (a busy drive); every other code
  // is a failure of the command.
  const Case cases[] = {
      {"ioctl timed out", -ETIMEDOUT, 0, 0, 121},
      {"host time-out", 0, 0x03, 0, 121},
      {"driver time-out", 0, 0, 0x06, 121},
      {"host time-out with driver error", 0, 0x03, 0x04, 121},
      {"ioctl I/O error", -EIO, 0, 0, 1117},
      {"bus busy", 0, 0x02, 0, 1117},
      {"host abort", 0, 0x05, 0, 1117},
      {"host reset", 0, 0x08, 0x08, 1117},
      {"host soft error", 0, 0x0B, 0, 1117},
      {"host requeue", 0, 0x0D, 0, 1117},
      {"driver busy", 0, 0, 0x01, 1117},
      {"host no connect", 0, 0x01, 0, 1167},
      {"host bad target", 0, 0x04, 0, 1167},
      {"transport fail-fast", 0, 0x0F, 0, 1167},
      {"no such device", -ENODEV, 0, 0, 1167},
      {"no such device or address", -ENXIO, 0, 0, 1167},
      {"host error", 0, 0x07, 0, 31},
      {"host parity", 0, 0x06, 0, 31},
      {"host target failure", 0, 0x10, 0, 31},
      {"unknown host status", 0, 0x3F, 0, 31},
      {"driver error", 0, 0, 0x04, 31},
      {"driver hard error with sense", 0, 0, 0x07 | 0x08, 31},
      {"access denied", -EACCES, 0, 0, 5},
      {"not a SCSI device", -ENOTTY, 0, 0, 1},
      {"bad descriptor", -EBADF, 0, 0, 6},
      {"bad request", -EINVAL, 0, 0, 87},
      {"other errno", -ENOSPC, 0, 0, 0x20000000u | ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // Capturing c by reference is fine because the rig and its answer end with each loop pass.
    rig.sys.answer = [&](sg_io_hdr_t& sg) {
      sg.host_status = static_cast<unsigned short>(c.host);
      sg.driver_status = static_cast<unsigned short>(c.driver);
      return c.rc;
    };
    // The request carries no data, so any failure comes only from the answer.
    TPassThroughArea area = Request(kScsiIoctlDataUnspecified, nullptr, 0);
    EXPECT_FALSE(rig.Send(area));
    EXPECT_EQ(rig.io.GetLastError(), c.code);
  }
}

// An input size one byte short of the area is refused with 87 before anything is checked inside
// it.
TEST(LinuxSgIo, RefusesRequestsThatDoNotFitTheirArea) {
  Rig rig;
  std::array<std::uint8_t, 8> buffer{};
  std::uint32_t returned = 0;

  TPassThroughArea area = Request(1, buffer.data(), 8);
  EXPECT_FALSE(rig.io.DeviceIoControl(rig.handle, kIoctlScsiPassThroughDirect, &area,
                                      sizeof(area) - 1, &area, sizeof(area), &returned));
  EXPECT_EQ(rig.io.GetLastError(), 87u);

  struct Bad {
    const char* name;
    std::function<void(TPassThroughArea&)> spoil;
  };
  const Bad bad[] = {
      {"sense past the end",
       [](TPassThroughArea& a) {
         // Sense length reaching one byte past the area's end is refused: offset plus length must
         // fit in the area.
         a.Sptd.SenseInfoLength = static_cast<std::uint8_t>(sizeof(a) - a.Sptd.SenseInfoOffset + 1);
       }},
      {"sense offset far out", [](TPassThroughArea& a) { a.Sptd.SenseInfoOffset = 0xFFFFFFF0u; }},
      {"length field", [](TPassThroughArea& a) { a.Sptd.Length = 40; }},
      {"command too long", [](TPassThroughArea& a) { a.Sptd.CdbLength = 17; }},
      {"no command", [](TPassThroughArea& a) { a.Sptd.CdbLength = 0; }},
      {"data without buffer", [](TPassThroughArea& a) { a.Sptd.DataBuffer = nullptr; }},
      {"unknown direction", [](TPassThroughArea& a) { a.Sptd.DataIn = 3; }},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    TPassThroughArea spoilt = Request(1, buffer.data(), 8);
    b.spoil(spoilt);
    EXPECT_FALSE(rig.Send(spoilt));
    EXPECT_EQ(rig.io.GetLastError(), 87u);
  }
  // No malformed request ever reached SG_IO.
  EXPECT_TRUE(rig.sys.requests.empty());

  // A handle that was never opened gives 6.
  EXPECT_FALSE(rig.io.DeviceIoControl(rig.handle + 1, kIoctlScsiPassThroughDirect, &area,
                                      sizeof(area), &area, sizeof(area), &returned));
  EXPECT_EQ(rig.io.GetLastError(), 6u);
  // Any control code other than the pass-through one gives 1, with nothing sent.
  EXPECT_FALSE(rig.io.DeviceIoControl(rig.handle, 0x2D1080, &area, sizeof(area), &area,
                                      sizeof(area), &returned));
  EXPECT_EQ(rig.io.GetLastError(), 1u);
  EXPECT_TRUE(rig.sys.requests.empty());
}

// Errno-based codes read as strerror text, whether mapped (5) or flagged (0x20000000 with ENOSPC).
TEST(LinuxErrorTexts, ComeFromTheSystemAndFitTheBuffer) {
  FakeLinuxSys sys;
  LinuxSgIoDeviceIo io(sys);
  std::array<char, 80> text{};

  ASSERT_GT(io.FormatSystemMessage(5, text.data(), 80), 0u);
  EXPECT_STREQ(text.data(), std::strerror(EACCES));
  ASSERT_GT(io.FormatSystemMessage(0x20000000u | ENOSPC, text.data(), 80), 0u);
  EXPECT_STREQ(text.data(), std::strerror(ENOSPC));
  // The two failure codes of a refused request and of a device that is gone have texts of
  // their own, which say more than the errno would.
  ASSERT_GT(io.FormatSystemMessage(31, text.data(), 80), 0u);
  EXPECT_STREQ(text.data(), "A device attached to the system is not functioning.");
  ASSERT_GT(io.FormatSystemMessage(1167, text.data(), 80), 0u);
  EXPECT_STREQ(text.data(), "The device is not connected.");

  // A 4-byte buffer is too small: 0 is returned and the last error becomes 122.
  EXPECT_EQ(io.FormatSystemMessage(5, text.data(), 4), 0u);
  EXPECT_EQ(io.GetLastError(), 122u);
  // A code with no known text gives 0 and last error 317.
  EXPECT_EQ(io.FormatSystemMessage(4242, text.data(), 80), 0u);
  EXPECT_EQ(io.GetLastError(), 317u);
}

// The drive code end to end over the Linux backend: the scan finds /dev/sr* devices and a
// command's outcome reaches the caller as the status byte, the sense and the error message.
TEST(LinuxBackendWithTAtapi, ScansAndRunsCommands) {
  // With sr0 and sr2 present and sr1 missing, the scan finds two drives, and Drives[1] is sr2.
  FakeLinuxSys sys;
  sys.nodes["/dev/sr0"] = S_IFBLK | 0660;
  sys.nodes["/dev/sr2"] = S_IFBLK | 0660;
  // The answer writes 28 bytes at offset 8 of the data; the drive code splits them into a 24-byte
  // description and a 4-byte revision.
  sys.answer = [](sg_io_hdr_t& sg) {
    if (sg.cmdp[0] == 0x12) {
      auto* data = static_cast<std::uint8_t*>(sg.dxferp);
      std::memcpy(data + 8, "OMRA    DVD-RW XX-100   1.05", 28);
    }
    return 0;
  };
  sim::VirtualMachine machine;
  sim::VirtualSystem& system = machine.system();
  std::vector<std::string> shown;
  system.SetMessageHandler([&](const std::string& text) { shown.push_back(text); });
  LinuxAspi aspi;
  LinuxSgIoDeviceIo io(sys);
  TAtapi atapi(system, aspi, io);

  ASSERT_EQ(atapi.DriveCount, 2);
  EXPECT_STREQ(atapi.Drives[1].Description, "OMRA    DVD-RW XX-100   ");
  EXPECT_STREQ(atapi.Drives[1].Revision, "1.05");
  EXPECT_EQ(sys.opens[1].path, "/dev/sr2");

  // Status 2 with sense reaches the caller: TestUnitReady returns 2, and LastSense takes bytes 2,
  // 12 and 13 of the sense.
  sys.answer = [](sg_io_hdr_t& sg) {
    sg.status = 0x02;
    sg.driver_status = 0x08;
    sg.sbp[2] = 0x05;
    sg.sbp[12] = 0x20;
    return 0;
  };
  EXPECT_EQ(atapi.TestUnitReady(), 2);
  EXPECT_EQ(atapi.LastSense(), (TSenseTriple{0x05, 0x20, 0x00}));

  // A failed ioctl gives 0 and shows the strerror text once, with a newline added.
  sys.answer = [](sg_io_hdr_t&) { return -EACCES; };
  EXPECT_EQ(atapi.TestUnitReady(), 0);
  EXPECT_EQ(shown, std::vector<std::string>{std::string(std::strerror(EACCES)) + "\n"});

  // A request the adapter refused never ran: its SCSI status of 0 must not read as success.
  shown.clear();
  // Host status 0x07 maps to 31, so the caller gets 0 and that code's own text instead of reading
  // status 0 as success.
  sys.answer = [](sg_io_hdr_t& sg) {
    sg.host_status = 0x07;  // DID_ERROR
    return 0;
  };
  EXPECT_EQ(atapi.TestUnitReady(), 0);
  EXPECT_EQ(shown,
            std::vector<std::string>{"A device attached to the system is not functioning.\n"});

  // A busy bus is still judged by the SCSI status, without a message.
  shown.clear();
  // Bus busy maps to 1117, which is left to the SCSI status: TestUnitReady returns 1 and shows
  // nothing.
  sys.answer = [](sg_io_hdr_t& sg) {
    sg.host_status = 0x02;  // DID_BUS_BUSY
    return 0;
  };
  EXPECT_EQ(atapi.TestUnitReady(), 1);
  EXPECT_TRUE(shown.empty());
}

// The scan tries every optical drive; those that do not open are kept with their errno, and the
// note for the terminal groups them by reason.
TEST(LinuxOpenFailures, ScanKeepsEachFailureAndTheNoteGroupsThemByReason) {
  // All three drives fail to open, so no drive is found, and the failures are kept in scan order
  // with their errno.
  FakeLinuxSys sys;
  for (const char* path : {"/dev/sr0", "/dev/sr1", "/dev/sr2"}) sys.nodes[path] = S_IFBLK | 0660;
  sys.open_errors["/dev/sr0"] = EACCES;
  sys.open_errors["/dev/sr1"] = EBUSY;
  sys.open_errors["/dev/sr2"] = EACCES;
  LinuxSgIoDeviceIo io(sys);
  LinuxAspi aspi;
  sim::VirtualMachine machine;
  TAtapi atapi(machine.system(), aspi, io);
  EXPECT_EQ(atapi.DriveCount, 0);
  ASSERT_EQ(io.OpenFailures().size(), 3u);
  EXPECT_EQ(io.OpenFailures()[1].path, "/dev/sr1");
  EXPECT_EQ(io.OpenFailures()[1].error, EBUSY);
  // The count covers every failure; paths sharing a reason are joined by commas, and the groups
  // appear in the order their reasons were first seen.
  EXPECT_EQ(UnopenedDrivesNote(io.OpenFailures()),
            "3 optical drives could not be opened: /dev/sr0, /dev/sr2: permission denied: add "
            "yourself to the cdrom group; /dev/sr1: in use");
}

// No failures give an empty note, one failure gives the singular, EPERM reads like EACCES, and an
// errno without its own phrase falls back to strerror.
TEST(LinuxOpenFailures, NoteNamesHowManyAndWhy) {
  struct Case {
    std::vector<DeviceOpenFailure> failures;
    std::string note;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"/dev/sr0", EPERM}},
       "1 optical drive could not be opened: /dev/sr0: permission denied: add yourself to the "
       "cdrom group"},
      {{{"/dev/sr0", EBUSY}, {"/dev/sr4", EBUSY}},
       "2 optical drives could not be opened: /dev/sr0, /dev/sr4: in use"},
      {{{"/dev/sr1", ENXIO}},
       std::string("1 optical drive could not be opened: /dev/sr1: ") + std::strerror(ENXIO)},
  };
  for (const Case& c : cases) EXPECT_EQ(UnopenedDrivesNote(c.failures), c.note);
}

}  // namespace
}  // namespace omra
