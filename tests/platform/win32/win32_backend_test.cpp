// The Win32 backend on a table of recorded calls: what reaches the system, byte for byte, and
// how its answers come back. The drive access object runs on top, as in the program.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "atapi/tatapi.h"
#include "platform/win32/win32_platform.h"
#include "tests/platform/win32/fake_win32.h"

namespace omra {
namespace {

using testing::FakeWin32;
using testing::RegBytes;
using testing::RegText;

// ---------------------------------------------------------------------------------------------
// The published layouts, written out field by field: 32-bit Windows (the product) and 64-bit
// Windows (the same fields with 8-byte pointers, as the system headers declare them there).

struct Layouts {
  // SRB_ExecSCSICmd
  std::size_t exec_size, exec_buf_pointer, exec_sense_len, exec_cdb_len, exec_post_proc, exec_cdb,
      exec_sense;
  // SRB_Abort
  std::size_t abort_size;
  // the pass-through area: SCSI_PASS_THROUGH_DIRECT, filler, SenseBuffer
  std::size_t sptd_length, sptd_buffer, sptd_sense_offset, sptd_cdb, area_sense, area_size;
};
// The offsets follow the field order Layouts declares; the 64-bit row differs wherever a pointer,
// or the alignment after one, widens the structure.
constexpr Layouts kLayouts32{80, 16, 20, 21, 24, 48, 64, 12, 44, 20, 24, 28, 48, 80};
constexpr Layouts kLayouts64{88, 16, 24, 25, 28, 56, 72, 16, 56, 24, 32, 36, 60, 96};
// The row is chosen by pointer width at compile time, so every byte-level expectation below
// matches the build it runs in.
constexpr const Layouts& L = sizeof(void*) == 4 ? kLayouts32 : kLayouts64;

// Writes value little-endian over size bytes: Put(bytes, 12, 16, 4) stores 10 00 00 00 at offsets
// 12 to 15. The vector must already be long enough.
void Put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// A pointer takes sizeof(void*) bytes, 4 or 8, matching the layout in use.
void PutPointer(std::vector<std::uint8_t>& bytes, std::size_t at, const void* p) {
  Put(bytes, at, reinterpret_cast<std::uintptr_t>(p), sizeof(void*));
}

// Byte 4 holds 50, the allocation length of this INQUIRY, matching the 50 bytes the pass-through
// case reads.
const Cdb kInquiry50 = {0x12, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0};
const Cdb kWriteBank = {0x5A, 0x38, 0x4F, 0x46, 0x01, 0, 0, 0, 0, 0, 0, 0};
// All zeros: a command that moves no data in either direction.
const Cdb kTestUnitReady = {};

// ---------------------------------------------------------------------------------------------
// The ASPI library behind GetProcAddress: its two entry points are plain functions that record
// each request block as it arrived.

struct AspiLibrary {
  std::uint32_t support_info = 0x0101;  // kSsComp, one host adapter
  // Copies of each request block as it arrived, taken before the fake writes any status into it.
  std::vector<std::vector<std::uint8_t>> blocks;
  // Answers per request; the default finishes every request at once with kSsComp and reports a
  // CD-ROM at target 1, LUN 0.
  bool exec_pending = false;
  SRB_ExecSCSICmd* last_exec = nullptr;  // ASPI writes its status here when it finishes
  // The entry points are plain functions, so they reach the library through this pointer, which
  // the fixture sets and clears.
  static AspiLibrary* current;
};
AspiLibrary* AspiLibrary::current = nullptr;

std::uint32_t FakeGetSupportInfo() {
  return AspiLibrary::current->support_info;
}

// Dispatches on byte 0, the command code, and records as many bytes as the block type for that
// code holds.
std::uint32_t FakeSendCommand(void* srb) {
  auto* bytes = static_cast<std::uint8_t*>(srb);
  AspiLibrary& lib = *AspiLibrary::current;
  switch (bytes[0]) {
    case kScGetDevType: {
      lib.blocks.emplace_back(bytes, bytes + sizeof(SRB_GDEVBlock));
      auto* block = static_cast<SRB_GDEVBlock*>(srb);
      block->SRB_Status = kSsComp;
      // Only target 1, LUN 0 is a device of type 5; every other address gets 0x1F.
      block->SRB_DeviceType = (block->SRB_Target == 1 && block->SRB_Lun == 0) ? 5 : 0x1F;
      return kSsComp;
    }
    case kScExecScsiCmd: {
      lib.blocks.emplace_back(bytes, bytes + sizeof(SRB_ExecSCSICmd));
      auto* block = static_cast<SRB_ExecSCSICmd*>(srb);
      // Kept so that a test's on_wait can write the status ASPI would post later.
      lib.last_exec = block;
      // ASPI marks a request it accepted as pending, or finishes it at once.
      block->SRB_Status = lib.exec_pending ? kSsPending : kSsComp;
      return block->SRB_Status;
    }
    case kScAbortSrb:
      lib.blocks.emplace_back(bytes, bytes + sizeof(SRB_Abort));
      return kSsComp;
    // Any other command code gets 0xE0.
    default:
      return 0xE0;
  }
}

// Answers as the 95/98/Me family, so the backend goes through ASPI. The declaration order matters:
// fake must be built before platform takes its table.
class Win32Aspi98 : public ::testing::Test {
 protected:
  Win32Aspi98() {
    AspiLibrary::current = &lib;
    fake.platform_id = 1;  // VER_PLATFORM_WIN32_WINDOWS
    fake.exports["GetASPI32SupportInfo"] = reinterpret_cast<WinProc>(&FakeGetSupportInfo);
    fake.exports["SendASPI32Command"] = reinterpret_cast<WinProc>(&FakeSendCommand);
    platform.platform().system.SetMessageHandler(
        [this](const std::string& text) { messages.push_back(text); });
  }
  ~Win32Aspi98() override { AspiLibrary::current = nullptr; }

  // Building a TAtapi runs the drive scan, as the tests read DriveCount straight afterwards; the
  // empty callable fills the fourth argument.
  TAtapi MakeAtapi() {
    Platform p = platform.platform();
    return TAtapi(p.system, p.aspi, p.nt, [] {});
  }

  AspiLibrary lib;
  FakeWin32 fake;
  Win32Platform platform{fake.api()};
  std::vector<std::string> messages;
};

TEST_F(Win32Aspi98, LoadsTheLibraryFromTheSystemDirectoryAndFindsTheDrive) {
  {
    // The inner scope destroys the TAtapi before the checks, which expect FreeLibrary as the very
    // last call.
    TAtapi atapi = MakeAtapi();
    EXPECT_EQ(atapi.IsNT, 0);
    EXPECT_EQ(atapi.DriveCount, 1);
    EXPECT_EQ(atapi.Drives[0].TargetNo, 1);
  }
  EXPECT_EQ(fake.version_info_size_seen, 148u);
  // The library is loaded by its full path in the system directory, and both entry points are
  // looked up before any request is sent.
  const std::vector<std::string> expected_start = {
      "GetVersionExA(148)",
      "GetSystemDirectoryA(260)",
      "LoadLibraryA(\"C:\\WINDOWS\\SYSTEM\\WNASPI32.DLL\")",
      "GetProcAddress(0x10000000, \"GetASPI32SupportInfo\")",
      "GetProcAddress(0x10000000, \"SendASPI32Command\")",
  };
  ASSERT_GE(fake.calls.size(), expected_start.size());
  EXPECT_EQ(std::vector<std::string>(fake.calls.begin(), fake.calls.begin() + 5), expected_start);
  EXPECT_EQ(fake.calls.back(), "FreeLibrary(0x10000000)");
  EXPECT_TRUE(messages.empty());

  // One get-device-type request per address of the one adapter: 8 targets x 8 LUNs.
  std::vector<std::vector<std::uint8_t>> gdev;
  for (const auto& block : lib.blocks) {
    if (block[0] == kScGetDevType) gdev.push_back(block);
  }
  ASSERT_EQ(gdev.size(), 64u);
  // Target 2, LUN 3, as handed over (status and type are ASPI's to write).
  const std::vector<std::uint8_t> expected = {1, 0, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0};
  // Blocks arrive target by target and LUN by LUN, so target 2, LUN 3 is block 2 * 8 + 3 = 19.
  // Byte 0 holds the code 1, bytes 8 and 9 the target and LUN, and the rest are zero.
  EXPECT_EQ(gdev[2 * 8 + 3], expected);
}

TEST_F(Win32Aspi98, ExecuteRequestReachesTheLibraryByteForByte) {
  TAtapi atapi = MakeAtapi();
  // Cleared after the scan so that only the one request below is seen.
  lib.blocks.clear();
  fake.calls.clear();
  DataBuffer<16> data{};
  EXPECT_EQ(atapi.SendCommand(kWriteBank, data.data(), 16, kSrbDirOut), kSsComp);

  ASSERT_EQ(lib.blocks.size(), 1u);
  std::vector<std::uint8_t> expected(L.exec_size, 0);
  expected[0] = 2;     // kScExecScsiCmd
  expected[1] = 0;     // pending: not the kSsComp the scan's INQUIRY left in the reused block
  expected[2] = 0;     // adapter
  expected[3] = 0x50;  // kSrbDirOut | kSrbEventNotify
  expected[8] = 1;     // target
  expected[9] = 0;     // LUN
  // The data length, 16, as four little-endian bytes at offset 12.
  Put(expected, 12, 16, 4);
  PutPointer(expected, L.exec_buf_pointer, data.data());
  // The block asks for 14 sense bytes.
  expected[L.exec_sense_len] = 14;
  expected[L.exec_cdb_len] = 12;
  // The post-proc field carries the completion event's handle, 0x0E00 by default from
  // CreateEventA.
  PutPointer(expected, L.exec_post_proc, reinterpret_cast<void*>(0x0E00));
  std::memcpy(&expected[L.exec_cdb], kWriteBank.data(), 12);
  EXPECT_EQ(lib.blocks[0], expected);

  // Finished at once: the event is made and closed, never waited on.
  const std::vector<std::string> calls = {"CreateEventA(null, 1, 0, null)", "CloseHandle(0xe00)"};
  EXPECT_EQ(fake.calls, calls);
}

TEST_F(Win32Aspi98, PendingRequestIsWaitedForOrAbortedAfterThirtySeconds) {
  struct Case {
    const char* name;
    std::uint32_t wait_result;
    std::uint8_t expected_status;
    bool aborted;
  };
  // Only a signalled wait, with the status finished during it, counts as done; a time-out and a
  // failed wait both end in kSsErr and an abort.
  const Case cases[] = {
      {"signalled", win32::kWaitObject0, kSsComp, false},
      {"time-out", win32::kWaitTimeout, kSsErr, true},
      {"failed wait", 0xFFFFFFFFu, kSsErr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAtapi atapi = MakeAtapi();
    lib.blocks.clear();
    fake.calls.clear();
    lib.exec_pending = true;
    fake.wait_result = c.wait_result;
    // Plays ASPI finishing the request during the wait by writing kSsComp into the block it last
    // received; c is captured by reference and stays alive for the whole iteration.
    fake.on_wait = [this, &c] {
      if (c.wait_result == win32::kWaitObject0) lib.last_exec->SRB_Status = kSsComp;
    };
    EXPECT_EQ(atapi.SendCommand(kTestUnitReady, nullptr, 0, 0), c.expected_status);
    // Reset so that the scan in the next iteration's MakeAtapi finishes its requests at once.
    lib.exec_pending = false;

    ASSERT_FALSE(lib.blocks.empty());
    EXPECT_EQ(lib.blocks[0][3], 0x40);  // no data: kSrbEventNotify alone
    // One wait of 30000 ms, thirty seconds, whatever the outcome.
    const std::vector<std::string> waits = {"WaitForSingleObject(0xe00, 30000)"};
    EXPECT_EQ(fake.CallsNamed("WaitForSingleObject"), waits);
    // The event is closed exactly once in each case, whether the request was aborted or not.
    EXPECT_EQ(fake.CallsNamed("CloseHandle").size(), 1u);
    if (c.aborted) {
      ASSERT_EQ(lib.blocks.size(), 2u);
      std::vector<std::uint8_t> abort(L.abort_size, 0);
      abort[0] = 3;  // kScAbortSrb
      // The abort names the very block that was sent, which TAtapi reuses for each request.
      PutPointer(abort, 8, atapi.ExecRequestBlock());
      EXPECT_EQ(lib.blocks[1], abort);
    } else {
      EXPECT_EQ(lib.blocks.size(), 1u);
    }
  }
}

TEST_F(Win32Aspi98, NoCompletionEventMeansNothingIsSent) {
  TAtapi atapi = MakeAtapi();
  lib.blocks.clear();
  // A null event handle makes the creation fail; the request is then refused with kSsErr and never
  // reaches the library.
  fake.next_event = nullptr;
  EXPECT_EQ(atapi.SendCommand(kTestUnitReady, nullptr, 0, 0), kSsErr);
  EXPECT_TRUE(lib.blocks.empty());
}

TEST_F(Win32Aspi98, LibraryMissingOrWithoutAnEntryPointCountsAsMissing) {
  struct Case {
    const char* name;
    bool loads;
    const char* missing_export;
  };
  const Case cases[] = {
      {"not in the system directory", false, nullptr},
      {"no GetASPI32SupportInfo", true, "GetASPI32SupportInfo"},
      {"no SendASPI32Command", true, "SendASPI32Command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    fake.calls.clear();
    fake.library = c.loads ? reinterpret_cast<WinHandle>(0x10000000) : nullptr;
    // Both exports are restored each round, since an earlier round erased one of them.
    fake.exports["GetASPI32SupportInfo"] = reinterpret_cast<WinProc>(&FakeGetSupportInfo);
    fake.exports["SendASPI32Command"] = reinterpret_cast<WinProc>(&FakeSendCommand);
    if (c.missing_export != nullptr) fake.exports.erase(c.missing_export);
    {
      TAtapi atapi = MakeAtapi();
      EXPECT_EQ(atapi.DriveCount, 0);
      EXPECT_FALSE(atapi.HasAspiLibrary());
    }
    // Each way of failing shows the same single message.
    EXPECT_EQ(messages, std::vector<std::string>{"WNASPI32.DLL not found"});
    // A loaded library is given back at once, and only once.
    EXPECT_EQ(fake.CallsNamed("FreeLibrary").size(), c.loads ? 1u : 0u);
  }
}

// ---------------------------------------------------------------------------------------------

class Win32PassThrough : public ::testing::Test {
 protected:
  // Type 5 marks D, E, F and Z as optical and C is type 3; only D and F have devices, so opening E
  // fails.
  Win32PassThrough() {
    fake.drive_types["D:\\"] = 5;
    fake.drive_types["E:\\"] = 5;
    fake.drive_types["F:\\"] = 5;
    fake.drive_types["C:\\"] = 3;
    fake.drive_types["Z:\\"] = 5;  // never looked at
    fake.devices["\\\\.\\D:"] = reinterpret_cast<WinHandle>(0x44);
    fake.devices["\\\\.\\F:"] = reinterpret_cast<WinHandle>(0x46);
    platform.platform().system.SetMessageHandler(
        [this](const std::string& text) { messages.push_back(text); });
  }
  TAtapi MakeAtapi() {
    Platform p = platform.platform();
    return TAtapi(p.system, p.aspi, p.nt, [] {});
  }

  FakeWin32 fake;
  Win32Platform platform{fake.api()};
  std::vector<std::string> messages;
};

TEST_F(Win32PassThrough, ScanAsksEveryLetterFromAToYAndOpensTheOpticalOnes) {
  TAtapi atapi = MakeAtapi();
  std::vector<std::string> expected_types;
  // The scan asks about A to Y in order, so Z is never asked about even though it is listed.
  for (char letter = 'A'; letter <= 'Y'; ++letter) {
    expected_types.push_back(std::string("GetDriveTypeA(\"") + letter + ":\\\")");
  }
  EXPECT_EQ(fake.CallsNamed("GetDriveTypeA"), expected_types);
  // Only the letters of type 5 are opened, each as \\.\X: with the same access, share and
  // disposition values.
  const std::vector<std::string> opens = {
      "CreateFileA(\"\\\\.\\D:\", 0xc0000000, 3, null, 3, 0, null)",
      "CreateFileA(\"\\\\.\\E:\", 0xc0000000, 3, null, 3, 0, null)",
      "CreateFileA(\"\\\\.\\F:\", 0xc0000000, 3, null, 3, 0, null)",
  };
  EXPECT_EQ(fake.CallsNamed("CreateFileA"), opens);
  // E: does not open and is skipped without a word.
  EXPECT_EQ(atapi.DriveCount, 2);
  // The rows keep the handles CreateFileA returned, in letter order.
  EXPECT_EQ(atapi.Drives[0].Handle, 0x44);
  EXPECT_EQ(atapi.Drives[1].Handle, 0x46);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Win32PassThrough, RequestAreaReachesDeviceIoControlByteForByte) {
  struct Case {
    const char* name;
    Cdb cdb;
    std::uint32_t length;
    std::uint8_t direction;
    // Each SRB direction is paired with the DataIn byte the area must carry: 1 for in, 0 for out,
    // 2 when no data moves.
    std::uint8_t data_in;
  };
  const Case cases[] = {
      {"data in", kInquiry50, 50, kSrbDirIn, 1},
      {"data out", kWriteBank, 16, kSrbDirOut, 0},
      {"no data", kTestUnitReady, 0, 0, 2},
  };
  TAtapi atapi = MakeAtapi();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.calls.clear();
    std::array<std::uint8_t, 64> data{};
    // No data means a null buffer and a length of 0, and both appear in the area as zeros.
    std::uint8_t* buffer = c.length != 0 ? data.data() : nullptr;
    EXPECT_EQ(atapi.SendCommand(c.cdb, buffer, c.length, c.direction), 1);

    // The expected area starts all zero, so the filler and the sense buffer must reach
    // DeviceIoControl zeroed.
    std::vector<std::uint8_t> expected(L.area_size, 0);
    // The Length field holds the structure's size from the layout: 44 on 32-bit, 56 on 64-bit.
    Put(expected, 0, L.sptd_length, 2);
    expected[6] = 12;  // CdbLength
    expected[7] = 24;  // SenseInfoLength
    expected[8] = c.data_in;
    Put(expected, 12, c.length, 4);
    Put(expected, 16, 60, 4);  // TimeOutValue
    PutPointer(expected, L.sptd_buffer, buffer);
    // The sense offset points into the area's own sense buffer, 48 or 60 bytes in.
    Put(expected, L.sptd_sense_offset, L.area_sense, 4);
    std::memcpy(&expected[L.sptd_cdb], c.cdb.data(), 12);
    EXPECT_EQ(fake.ioctl_in, expected);

    const std::string size = std::to_string(L.area_size);
    // The same area serves as input and output with equal sizes; a pointer for the returned count
    // is given and no overlapped structure.
    const std::vector<std::string> calls = {"DeviceIoControl(0x44, 0x4d014, " + size + ", " + size +
                                            ", in==out, returned, null)"};
    EXPECT_EQ(fake.calls, calls);
  }
}

TEST_F(Win32PassThrough, FailuresComeBackAsTheTransportPromises) {
  struct Case {
    const char* name;
    std::uint32_t error;
    std::uint8_t scsi_status;
    const char* system_text;  // null: FormatMessageA has none
    std::uint8_t expected_status;
    std::vector<std::string> expected_messages;
  };
  // A time-out with good status returns 1 and a device error with check condition returns 2, both
  // without a message. The other errors here return 0 and show the system's text, or the
  // FormatMessageA failure with its GetLastError code.
  const Case cases[] = {
      {"time-out, status good", 121, 0, nullptr, 1, {}},
      {"device error, check condition", 1117, 2, nullptr, 2, {}},
      {"access denied", 5, 0, "Access is denied.", 0, {"Access is denied.\n"}},
      {"no text for the code", 0x1234, 0, nullptr, 0, {"Format message failed.  Error: 317\n"}},
      {"text longer than 80",
       31,
       0,
       "A device attached to the system is not functioning, and this text is longer than eighty.",
       0,
       {"Format message failed.  Error: 122\n"}},
  };
  TAtapi atapi = MakeAtapi();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    fake.calls.clear();
    fake.system_texts.clear();
    if (c.system_text != nullptr) fake.system_texts[c.error] = c.system_text;
    fake.ioctl_error = c.error;
    fake.on_ioctl = [&c](std::uint8_t* area) {
      // Writes the SCSI status into byte 2 of the area and then fails the call, so the backend
      // sees both that status and last_error.
      area[2] = c.scsi_status;
      return false;
    };
    EXPECT_EQ(atapi.SendCommand(kTestUnitReady, nullptr, 0, 0), c.expected_status);
    EXPECT_EQ(messages, c.expected_messages);
    const auto formats = fake.CallsNamed("FormatMessageA");
    if (c.expected_messages.empty()) {
      EXPECT_TRUE(formats.empty());
    } else {
      // From the system, inserts ignored, language 0, the 80-character buffer, no arguments.
      ASSERT_EQ(formats.size(), 1u);
      // The buffer is 80 bytes, so the 88-character text of the last case does not fit and
      // FormatMessageA leaves 122.
      EXPECT_EQ(formats[0],
                "FormatMessageA(0x1200, null, " + std::to_string(c.error) + ", 0, 80, null)");
    }
  }
}

TEST_F(Win32PassThrough, HandlesOfTheRowsAreClosedOnceAtTheEnd) {
  { TAtapi atapi = MakeAtapi(); }
  // Each opened device handle is closed exactly once, in row order, when the TAtapi goes; E: was
  // never opened and is not closed.
  const std::vector<std::string> closes = {"CloseHandle(0x44)", "CloseHandle(0x46)"};
  EXPECT_EQ(fake.CallsNamed("CloseHandle"), closes);
}

// ---------------------------------------------------------------------------------------------

TEST(Win32System, PlatformFamilyComesFromThePlatformId) {
  // Only platform id 2 counts as the NT family; 0 and 1 do not.
  const std::pair<std::uint32_t, bool> cases[] = {{0, false}, {1, false}, {2, true}};
  for (const auto& [id, nt] : cases) {
    FakeWin32 fake;
    fake.platform_id = id;
    Win32System system(fake.api());
    EXPECT_EQ(system.IsNtFamily(), nt) << "platform id " << id;
  }
}

TEST(Win32System, SystemDirectoryOfAnyLength) {
  // 310 characters, more than the 260 the first request offers, so the fake answers with the
  // needed size and the backend must ask again; the empty directory must come back empty.
  const std::string long_dir = "C:\\" + std::string(300, 'x') + "\\SYSTEM";
  for (const std::string& dir : {std::string("C:\\WINDOWS\\SYSTEM"), long_dir, std::string()}) {
    FakeWin32 fake;
    fake.system_directory = dir;
    Win32System system(fake.api());
    EXPECT_EQ(system.SystemDirectory(), dir);
  }
}

TEST(Win32System, SimpleMessageDialogBeforeAViewIsTheSystemBox) {
  FakeWin32 fake;
  Win32System system(fake.api());
  system.ShowMessage("WNASPI32.DLL not found");
  // The caption is fixed, and type 0 gives the plain box.
  EXPECT_EQ(fake.boxes, std::vector<std::string>{"OMRAFlash|WNASPI32.DLL not found|0"});
}

// ---------------------------------------------------------------------------------------------

TEST(Win32InstanceGuard, MutexNamedOwnedThenReleasedAndKeptOpen) {
  struct Case {
    const char* name;
    WinHandle mutex;
    std::uint32_t error;
    GuardResult result;
    std::vector<std::string> calls;
  };
  // For the first instance the mutex is released but its handle stays open, so CloseHandle is
  // never called. With 183 the handle is closed and another copy counts as running. A null handle
  // counts as running only with error 5; any other error counts as a failure.
  const Case cases[] = {
      {"first instance",
       reinterpret_cast<WinHandle>(0xA00),
       0,
       GuardResult::kCreated,
       {"CreateMutexA(null, 1, \"MyAPP\")", "ReleaseMutex(0xa00)"}},
      {"second instance",
       reinterpret_cast<WinHandle>(0xA00),
       183,
       GuardResult::kAlreadyExists,
       {"CreateMutexA(null, 1, \"MyAPP\")", "CloseHandle(0xa00)"}},
      // Another user's copy holds it: no handle for this user, access denied.
      {"held by another user",
       nullptr,
       5,
       GuardResult::kAlreadyExists,
       {"CreateMutexA(null, 1, \"MyAPP\")"}},
      {"cannot be created", nullptr, 8, GuardResult::kFailed, {"CreateMutexA(null, 1, \"MyAPP\")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWin32 fake;
    fake.mutex = c.mutex;
    fake.mutex_error = c.error;
    Win32InstanceGuard guard(fake.api());
    EXPECT_EQ(guard.Acquire("MyAPP"), c.result);
    EXPECT_EQ(fake.calls, c.calls);
  }
}

// ---------------------------------------------------------------------------------------------

TEST(Win32Restart, PrivilegeStepsThenTheRestart) {
  struct Case {
    const char* name;
    bool token, lookup, adjust;
    std::uint32_t adjust_error;
    bool enabled;
    std::size_t calls_before_exit;
  };
  // calls_before_exit counts the privilege steps made before ExitWindowsEx; the step that fails is
  // the last one tried.
  const Case cases[] = {
      {"NT, privilege held", true, true, true, 0, true, 4},
      {"NT, privilege not held", true, true, true, 1300, false, 4},
      {"adjust refused", true, true, false, 0, false, 4},
      {"privilege unknown", true, false, true, 0, false, 3},
      {"95/98/Me: no tokens", false, true, true, 0, false, 2},
  };
  const std::vector<std::string> steps = {
      "GetCurrentProcess()",
      "OpenProcessToken(0xffffffffffffffff, 0x28)",
      "LookupPrivilegeValueA(null, \"SeShutdownPrivilege\")",
      "AdjustTokenPrivileges(0x7070, 0, {1, 0x13:0, 2}, 0, null, null)",
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWin32 fake;
    fake.token_available = c.token;
    fake.lookup_succeeds = c.lookup;
    fake.adjust_succeeds = c.adjust;
    fake.adjust_error = c.adjust_error;
    Win32Restart restart(fake.api());
    EXPECT_EQ(restart.EnableShutdownPrivilege(), c.enabled);
    // The restart is requested whether or not the privilege was enabled.
    EXPECT_TRUE(restart.RequestReboot());
    std::vector<std::string> expected(steps.begin(), steps.begin() + c.calls_before_exit);
    // The pseudo-handle prints at pointer width, so the 32-bit build expects eight hex digits.
    if (sizeof(void*) == 4) expected[1] = "OpenProcessToken(0xffffffff, 0x28)";
    expected.push_back("ExitWindowsEx(2, 0)");
    EXPECT_EQ(fake.calls, expected);
  }
}

TEST(Win32Restart, RefusedRestartIsReported) {
  FakeWin32 fake;
  fake.reboot_accepted = false;
  Win32Restart restart(fake.api());
  EXPECT_FALSE(restart.RequestReboot());
}

// ---------------------------------------------------------------------------------------------

TEST(Win32UpdateSpan, SystemKeptAwakeForTheSpanOnlyAndNeverAskedToEnd) {
  for (const bool available : {true, false}) {
    SCOPED_TRACE(available ? "98 and later" : "95, NT 4");
    FakeWin32 fake;
    fake.execution_state_available = available;
    Win32UpdateSpan span(fake.api());
    span.Enter();
    EXPECT_FALSE(span.Leave());
    // The same two calls are made whether or not the system has the call: the second clears the
    // low bit set on entering, and Leave reports false either way.
    const std::vector<std::string> calls = {"SetThreadExecutionState(0x80000001)",
                                            "SetThreadExecutionState(0x80000000)"};
    EXPECT_EQ(fake.calls, calls);
  }
}

// From Vista on the shutdown screen names why the window refuses to let the session end, for the
// span only; before Vista (no such call) and before the window exists, the span does without.
TEST(Win32UpdateSpan, ShutdownReasonRegisteredForTheSpanWhereTheSystemHasIt) {
  const WinHandle window = reinterpret_cast<WinHandle>(0x4D0);
  struct Case {
    const char* name;
    bool available;
    WinHandle window;
    std::vector<std::string> calls;
  };
  const std::string create =
      "ShutdownBlockReasonCreate(0x4d0, \"Firmware update in progress: do not switch off\")";
  // Where the create call fails, nothing is destroyed afterwards; with no window, neither call is
  // made.
  const std::vector<Case> cases = {
      {"Vista and later", true, window, {create, "ShutdownBlockReasonDestroy(0x4d0)"}},
      {"before Vista", false, window, {create}},
      {"no window yet", true, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWin32 fake;
    fake.shutdown_reason_available = c.available;
    Win32UpdateSpan span(fake.api());
    span.SetWindow([&c] { return c.window; });
    for (int round = 0; round < 2; ++round) {  // registered anew for each update
      fake.calls.clear();
      span.Enter();
      EXPECT_FALSE(span.Leave());
      std::vector<std::string> calls = fake.CallsNamed("ShutdownBlockReasonCreate");
      const auto destroyed = fake.CallsNamed("ShutdownBlockReasonDestroy");
      calls.insert(calls.end(), destroyed.begin(), destroyed.end());
      EXPECT_EQ(calls, c.calls);
    }
  }
}

// ---------------------------------------------------------------------------------------------

class Win32RegistryKeys : public ::testing::Test {
 protected:
  Win32RegistryKeys() {
    const std::string device = "Enum\\SCSI\\OMRA____DRV-0001P_______1";
    // Subkeys are kept in the order listed, and enumeration returns them in that order.
    fake.registry[device].subkeys = {"MF&CHILD0000&PCI&VEN_8086", "ROOT&SCSI&0001"};
    fake.registry[device + "\\MF&CHILD0000&PCI&VEN_8086"].values = {
        {"RevisionLevel", RegText("1.00")},
        {"AutoInsertNotification", RegBytes(win32::kRegBinary, {1})},
    };
    // The second instance holds values of the wrong shape for one reader or the other.
    fake.registry[device + "\\ROOT&SCSI&0001"].values = {
        {"RevisionLevel", RegBytes(win32::kRegSz, {'1', '.', '1', '0'})},  // no terminator
        {"AutoInsertNotification", RegBytes(win32::kRegBinary, {0, 0})},
        {"Long", RegText(std::string(100, 'L'))},
        {"Number", RegBytes(4, {1, 0, 0, 0})},  // REG_DWORD
    };
  }
  SysHandle OpenInstance(const std::string& name) {
    // kNoHandle as the parent means the local-machine root.
    const SysHandle device = registry.OpenKey(kNoHandle, "Enum\\SCSI\\OMRA____DRV-0001P_______1");
    return registry.OpenKey(device, name);
  }

  FakeWin32 fake;
  Win32Registry registry{fake.api()};
};

TEST_F(Win32RegistryKeys, KeysAreOpenedBelowTheLocalMachineWithFullAccessAndNeverCreated) {
  const SysHandle device = registry.OpenKey(kNoHandle, "Enum\\SCSI\\OMRA____DRV-0001P_______1");
  ASSERT_NE(device, kNoHandle);
  EXPECT_EQ(registry.OpenKey(kNoHandle, "Enum\\SCSI\\NOT_THERE"), kNoHandle);
  const SysHandle instance = registry.OpenKey(device, "ROOT&SCSI&0001");
  EXPECT_NE(instance, kNoHandle);
  // The root handle value is sign-extended on 64-bit, so it prints with the upper 32 bits set.
  const std::string hklm = sizeof(void*) == 4 ? "0x80000002" : "0xffffffff80000002";
  EXPECT_EQ(fake.calls[0],
            "RegOpenKeyExA(" + hklm + ", \"Enum\\SCSI\\OMRA____DRV-0001P_______1\", 0, 0xf003f)");
  // calls[1] is the failed open of NOT_THERE; the instance opens relative to 0x700, the first
  // handle given out.
  EXPECT_EQ(fake.calls[2], "RegOpenKeyExA(0x700, \"ROOT&SCSI&0001\", 0, 0xf003f)");
  registry.CloseKey(instance);
  registry.CloseKey(device);
  // Closing both handles leaves no key open in the fake.
  EXPECT_TRUE(fake.open_keys.empty());
}

TEST_F(Win32RegistryKeys, SubKeysInTheOrderTheRegistryGivesThem) {
  const SysHandle device = registry.OpenKey(kNoHandle, "Enum\\SCSI\\OMRA____DRV-0001P_______1");
  const std::vector<std::string> names = {"MF&CHILD0000&PCI&VEN_8086", "ROOT&SCSI&0001"};
  EXPECT_EQ(registry.SubKeyNames(device), names);
  // Enumeration stops at index 2, the first past the two subkeys, and asks with a 256-byte name
  // buffer.
  EXPECT_EQ(fake.CallsNamed("RegEnumKeyExA").back(),
            "RegEnumKeyExA(0x700, 2, 256, null, null, null, null)");
}

TEST_F(Win32RegistryKeys, ValuesOfEveryShape) {
  struct Case {
    const char* instance;
    const char* value;
    bool as_text;
    RegRead result;
    std::string text;
    std::uint8_t byte;
  };
  // Text without a terminator still reads whole. A missing value empties the text but leaves the
  // byte alone, and a value of another type leaves either one untouched. Only a binary value of
  // exactly one byte reads as a byte, so two binary bytes give kWrongType.
  const Case cases[] = {
      {"MF&CHILD0000&PCI&VEN_8086", "RevisionLevel", true, RegRead::kOk, "1.00", 0},
      {"ROOT&SCSI&0001", "RevisionLevel", true, RegRead::kOk, "1.10", 0},
      {"ROOT&SCSI&0001", "Long", true, RegRead::kOk, std::string(100, 'L'), 0},
      {"ROOT&SCSI&0001", "Missing", true, RegRead::kMissing, "", 0},
      {"ROOT&SCSI&0001", "Number", true, RegRead::kWrongType, "untouched", 0},
      {"MF&CHILD0000&PCI&VEN_8086", "AutoInsertNotification", false, RegRead::kOk, "", 1},
      {"ROOT&SCSI&0001", "AutoInsertNotification", false, RegRead::kWrongType, "", 0x55},
      {"ROOT&SCSI&0001", "Number", false, RegRead::kWrongType, "", 0x55},
      {"ROOT&SCSI&0001", "RevisionLevel", false, RegRead::kWrongType, "", 0x55},
      {"ROOT&SCSI&0001", "Missing", false, RegRead::kMissing, "", 0x55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.instance) + " " + c.value);
    // Each case opens fresh handles and does not close them; the fake's counter simply moves on.
    const SysHandle key = OpenInstance(c.instance);
    if (c.as_text) {
      std::string text = "untouched";
      EXPECT_EQ(registry.ReadString(key, c.value, &text), c.result);
      EXPECT_EQ(text, c.text);
    } else {
      std::uint8_t byte = 0x55;
      EXPECT_EQ(registry.ReadBinaryByte(key, c.value, &byte), c.result);
      EXPECT_EQ(byte, c.byte);
    }
  }
}

TEST_F(Win32RegistryKeys, WriteIsOneByteOfBinaryData) {
  const SysHandle key = OpenInstance("MF&CHILD0000&PCI&VEN_8086");
  EXPECT_TRUE(registry.WriteBinaryByte(key, "AutoInsertNotification", 0));
  // Type 3 with the single byte [0]; 0x701 is the instance key, opened second after the device
  // key.
  EXPECT_EQ(fake.CallsNamed("RegSetValueExA").back(),
            "RegSetValueExA(0x701, \"AutoInsertNotification\", 0, 3, [0], 1)");
  std::uint8_t byte = 0x55;
  // The read goes through the fake's store, so it shows that the write replaced the old value 1.
  EXPECT_EQ(registry.ReadBinaryByte(key, "AutoInsertNotification", &byte), RegRead::kOk);
  EXPECT_EQ(byte, 0);

  fake.set_value_result = 5;  // ERROR_ACCESS_DENIED
  // A non-success result from RegSetValueExA makes the write report false.
  EXPECT_FALSE(registry.WriteBinaryByte(key, "AutoInsertNotification", 1));
}

}  // namespace
}  // namespace omra
