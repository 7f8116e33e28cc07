// Executing a command: the pass-through request area and its outcomes, the ASPI request block,
// its completion, time-out and abort, the sense of the last command and the system error texts.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "atapi/tatapi.h"
#include "tests/atapi/atapi_fakes.h"

namespace omra::testing {
namespace {

// Every byte of this command block is zero; the tests that send it only look at the request built
// around it: direction, buffer, status and sense.
constexpr Cdb kTur{};

// One optical drive at E: on the pass-through path.
struct PassThroughRig {
  // Passing true makes the simulated system the NT family, so TAtapi scans drive letters and talks
  // through the pass-through ioctl rather than loading ASPI.
  sim::VirtualMachine machine{true};
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  FakeAspi aspi{world};
  FakeNtDeviceIo nt;
  // Held by pointer so that it is built only after the fakes are set up, because construction
  // already scans the drives.
  std::unique_ptr<TAtapi> atapi;

  PassThroughRig() {
    // The drive must exist before TAtapi is built, since the constructor's letter scan is what
    // enters it as row 0.
    nt.AddDrives("E");
    atapi = std::make_unique<TAtapi>(system, aspi, nt);
    // The scan issued its own INQUIRY through the same ioctl; clearing the record leaves each test
    // with only the calls it causes.
    nt.ioctls.clear();
  }
};

// One optical drive at adapter 1, target 2, LUN 3 on the ASPI path.
struct AspiRig {
  // Passing false gives the non-NT family, so TAtapi loads the ASPI library and scans adapters,
  // targets and LUNs.
  sim::VirtualMachine machine{false};
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  FakeAspi aspi{world};
  FakeNtDeviceIo nt;
  std::unique_ptr<TAtapi> atapi;

  AspiRig() {
    // Only the low byte counts as the adapter count, so adapters 0 and 1 are scanned and address
    // 1, 2, 3 is reached; type 5 is the device type the scan enters.
    world.support_info = 2;
    world.device_types[{1, 2, 3}] = 5;
    atapi = std::make_unique<TAtapi>(system, aspi, nt);
    // The scan's INQUIRY and its event are forgotten here, so the counts below cover only the
    // command under test.
    world.execs.clear();
    world.created_events.clear();
    world.closed_events.clear();
  }
};

TEST(PassThrough, FillsTheRequestAreaForTheCurrentDrive) {
  PassThroughRig rig;
  std::array<std::uint8_t, 14> buffer{};

  // RequestSense uses the same request area as every other command, so its single ioctl shows how
  // any command is laid out.
  rig.atapi->RequestSense(buffer.data());

  ASSERT_EQ(rig.nt.ioctls.size(), 1u);
  const IoctlCall& call = rig.nt.ioctls[0];
  EXPECT_EQ(call.handle, rig.atapi->Drives[0].Handle);
  EXPECT_EQ(call.code, kIoctlScsiPassThroughDirect);
  // Input and output are one buffer, the area TAtapi keeps, so the status and sense the driver
  // writes back land where TAtapi reads them afterwards.
  EXPECT_EQ(call.in, &rig.atapi->PassThroughArea());
  EXPECT_EQ(call.out, call.in);
  EXPECT_EQ(call.in_size, sizeof(TPassThroughArea));
  EXPECT_EQ(call.out_size, sizeof(TPassThroughArea));
  const SCSI_PASS_THROUGH_DIRECT& sptd = call.area.Sptd;
  EXPECT_EQ(sptd.Length, sizeof(SCSI_PASS_THROUGH_DIRECT));
  EXPECT_EQ(sptd.ScsiStatus, 0);
  EXPECT_EQ(sptd.PathId, 0);
  EXPECT_EQ(sptd.TargetId, 0);
  EXPECT_EQ(sptd.Lun, 0);
  EXPECT_EQ(sptd.CdbLength, 12);
  // The pass-through path asks for 24 sense bytes and allows 60 seconds, while the ASPI block asks
  // for 14 sense bytes and waits 30 seconds.
  EXPECT_EQ(sptd.SenseInfoLength, 24);
  EXPECT_EQ(sptd.TimeOutValue, 60u);
  EXPECT_EQ(sptd.SenseInfoOffset, offsetof(TPassThroughArea, SenseBuffer));
  EXPECT_EQ(sptd.DataBuffer, buffer.data());
  // The filler being zero reflects that the whole area is cleared before each command is built.
  EXPECT_EQ(call.area.Filler, 0u);
}

TEST(PassThrough, MapsTheDirectionByte) {
  struct Case {
    std::uint8_t direction;
    std::uint8_t data_in;
  };
  // The direction byte is given in ASPI flag bits: 8 alone yields DataIn 1, 16 alone yields 0, and
  // no bit, both bits (24) or an unrelated bit such as 0x40 all yield 2.
  for (const Case c : {Case{0, 2}, Case{8, 1}, Case{16, 0}, Case{24, 2}, Case{0x40, 2}}) {
    PassThroughRig rig;
    std::array<std::uint8_t, 4> buffer{};
    rig.atapi->SendCommand(kTur, buffer.data(), 4, c.direction);
    ASSERT_EQ(rig.nt.ioctls.size(), 1u);
    EXPECT_EQ(rig.nt.ioctls[0].area.Sptd.DataIn, c.data_in) << "direction " << int{c.direction};
  }
}

TEST(PassThrough, StatusComesFromTheScsiStatusAndTheError) {
  struct Case {
    const char* name = "";
    bool succeeds = true;     // what DeviceIoControl answers
    std::uint32_t error = 0;  // and GetLastError after a failure
    std::uint8_t scsi_status = 0;
    std::uint8_t expected = 0;  // the status byte TAtapi hands back
    bool message = false;       // the system's text shown
  };
  // The table shows a good SCSI status of 0 being reported as 1 and any other status passed
  // through. A failed call with error 121 or 1117 still reports the status the drive left in the
  // area. Any other error returns 0, ignores the status and shows the system's text.
  const Case cases[] = {
      {.name = "good", .scsi_status = 0x00, .expected = 1},
      {.name = "check condition", .scsi_status = 0x02, .expected = 2},
      {.name = "busy", .scsi_status = 0x08, .expected = 8},
      {.name = "time-out, nothing back", .succeeds = false, .error = 121, .expected = 1},
      {.name = "time-out with check condition",
       .succeeds = false,
       .error = 121,
       .scsi_status = 0x02,
       .expected = 2},
      {.name = "device error, nothing back", .succeeds = false, .error = 1117, .expected = 1},
      {.name = "device error with busy",
       .succeeds = false,
       .error = 1117,
       .scsi_status = 0x08,
       .expected = 8},
      {.name = "access denied", .succeeds = false, .error = 5, .expected = 0, .message = true},
      {.name = "invalid handle, status ignored",
       .succeeds = false,
       .error = 6,
       .scsi_status = 0x02,
       .expected = 0,
       .message = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassThroughRig rig;
    rig.nt.texts[c.error] = "System text.";
    rig.nt.ioctl_succeeds = c.succeeds;
    rig.nt.ioctl_error = c.error;
    // The fake runs this while handling the ioctl, so a status lands in the area even when the
    // call itself is made to fail.
    rig.nt.drive = [&](TPassThroughArea& area) { area.Sptd.ScsiStatus = c.scsi_status; };

    // Each case builds a fresh rig, so messages from one case never carry into the next.
    EXPECT_EQ(rig.atapi->TestUnitReady(), c.expected);
    if (c.message) {
      EXPECT_EQ(rig.system.Messages(), std::vector<std::string>{"System text.\n"});
    } else {
      EXPECT_TRUE(rig.system.Messages().empty());
    }
  }
}

// Data sent to the drive must arrive whole: a transport that reports less carried than sent turns
// a good status into a failure. Data read may be shorter than asked for.
TEST(PassThrough, DataSentButNotAllCarriedIsAFailure) {
  struct Case {
    const char* name = "";
    bool write = true;  // a bank of 0x800 bytes sent, or an INQUIRY read
    std::uint32_t carried = 0x800;
    std::uint8_t scsi_status = 0x00;
    bool succeeds = true;
    std::uint32_t error = 0;
    std::uint8_t expected = 1;
  };
  const Case cases[] = {
      {.name = "all sent"},
      {.name = "nothing carried", .carried = 0, .expected = kStatusNotAllSent},
      {.name = "part carried", .carried = 0x7FF, .expected = kStatusNotAllSent},
      {.name = "the drive's own status wins", .carried = 0, .scsi_status = 0x02, .expected = 2},
      {.name = "device error, nothing carried",
       .carried = 0,
       .succeeds = false,
       .error = 1117,
       .expected = kStatusNotAllSent},
      {.name = "a short read is an answer", .write = false, .carried = 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassThroughRig rig;
    rig.nt.ioctl_succeeds = c.succeeds;
    rig.nt.ioctl_error = c.error;
    // DataTransferLength is overwritten after the call, the way the transport reports how much it
    // actually moved; TAtapi compares it with what it sent.
    rig.nt.drive = [&](TPassThroughArea& area) {
      area.Sptd.ScsiStatus = c.scsi_status;
      area.Sptd.DataTransferLength = c.carried;
    };
    DataBuffer<0x800> bank{};
    // FlashWrite hands 0x800 bytes to the drive, while Inquiry reads. For example, with carried
    // 0x7FF and status 0 the write returns kStatusNotAllSent, but a status of 2 is returned as 2
    // whatever the count.
    const std::uint8_t status = c.write ? rig.atapi->FlashWrite(bank.data(), 1, 0, 0x800, 0)
                                        : rig.atapi->Inquiry(bank.data());
    EXPECT_EQ(status, c.expected);
    EXPECT_TRUE(rig.system.Messages().empty());
  }
}

TEST(PassThrough, SenseIsThatOfTheLastCommandOnly) {
  PassThroughRig rig;
  // A check condition with fixed-format sense. LastSense takes byte 2 and bytes 12 and 13 of the
  // sense buffer.
  rig.nt.drive = [](TPassThroughArea& area) {
    area.Sptd.ScsiStatus = 2;
    area.SenseBuffer[0] = 0x70;
    area.SenseBuffer[2] = 0xE5;  // upper bits set: the byte is taken whole
    area.SenseBuffer[12] = 0x24;
    area.SenseBuffer[13] = 0x01;
  };
  EXPECT_EQ(rig.atapi->TestUnitReady(), 2);
  EXPECT_EQ(rig.atapi->LastSense(), (TSenseTriple{0xE5, 0x24, 0x01}));

  // The area is cleared before every command, so a good command leaves no stale sense.
  rig.nt.drive = nullptr;
  // With no drive callback the command succeeds and nothing writes the sense buffer, so the zero
  // triple shows the earlier sense was wiped rather than kept.
  EXPECT_EQ(rig.atapi->TestUnitReady(), 1);
  EXPECT_EQ(rig.atapi->LastSense(), (TSenseTriple{0, 0, 0}));
  // The second ioctl's area itself holds a zero sense byte, proving the clearing happened before
  // the call and not when LastSense was read.
  EXPECT_EQ(rig.nt.ioctls[1].area.SenseBuffer[2], 0);
}

TEST(SystemError, ShowsTheSystemTextOrWhyThereIsNone) {
  struct Case {
    const char* name;
    std::string text;  // empty: no text for the code
    std::uint32_t format_error;
    std::string shown;
  };
  // The request size is 80; this 79-character text is the longest the table shows coming through
  // unchanged.
  const std::string longest(79, 'x');
  const Case cases[] = {
      {"text", "Access is denied.", 0, "Access is denied.\n"},
      {"longest text that fits", longest, 0, longest + "\n"},
      {"no text", "", 317, "Format message failed.  Error: 317\n"},
      {"text too long", std::string(80, 'y'), 0, "Format message failed.  Error: 122\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassThroughRig rig;
    // Without a registered text the fake's format call fails with format_error, and the message
    // shows that code in place of a text.
    if (!c.text.empty()) rig.nt.texts[5] = c.text;
    rig.nt.format_error = c.format_error;

    rig.atapi->ShowSystemError(5);

    // An 80-character text fails even though format_error is 0, and the message reports 122, the
    // error the fake gives for a text too long for the 80 asked.
    EXPECT_EQ(rig.nt.format_sizes, std::vector<std::uint32_t>{80});
    EXPECT_EQ(rig.system.Messages(), std::vector<std::string>{c.shown});
  }
}

TEST(Aspi, FillsTheRequestBlockForTheCurrentDrive) {
  AspiRig rig;
  std::array<std::uint8_t, 256> buffer{};

  // This call asks for 256 bytes from the drive, so it goes out as a read with a buffer.
  rig.atapi->ModeSenseCapabilities(buffer.data());

  ASSERT_EQ(rig.world.execs.size(), 1u);
  const SRB_ExecSCSICmd& srb = rig.world.execs[0];
  EXPECT_EQ(srb.SRB_Cmd, kScExecScsiCmd);
  EXPECT_EQ(srb.SRB_HaId, 1);
  EXPECT_EQ(srb.SRB_Target, 2);
  EXPECT_EQ(srb.SRB_Lun, 3);
  // Every request asks ASPI to signal an event on completion, and the read direction bit is added
  // because data comes back.
  EXPECT_EQ(srb.SRB_Flags, kSrbDirIn | kSrbEventNotify);
  EXPECT_EQ(srb.SRB_SenseLen, 14);
  EXPECT_EQ(srb.SRB_CDBLen, 12);
  EXPECT_EQ(static_cast<std::uint8_t*>(srb.SRB_BufPointer), buffer.data());
  EXPECT_EQ(static_cast<std::uint32_t>(srb.SRB_BufLen), 256u);
  EXPECT_EQ(static_cast<std::uint32_t>(srb.SRB_Hdr_Rsvd), 0u);
  ASSERT_EQ(rig.world.created_events.size(), 1u);
  // The completion routine slot carries the event created for this command, one per command.
  EXPECT_EQ(static_cast<void*>(srb.SRB_PostProc),
            reinterpret_cast<void*>(rig.world.created_events[0]));
  // The block handed to ASPI is the one TAtapi owns and reuses, not a fresh copy for each call.
  EXPECT_EQ(rig.world.last_exec, rig.atapi->ExecRequestBlock());
}

TEST(Aspi, CommandWithoutDataGoesOutWithEventNotifyOnly) {
  AspiRig rig;
  rig.atapi->StopUnit();
  ASSERT_EQ(rig.world.execs.size(), 1u);
  // Without data only the event-notify bit, 0x40, is set; neither direction bit is.
  EXPECT_EQ(rig.world.execs[0].SRB_Flags, 0x40);
}

TEST(Aspi, ReturnsTheStatusWhenAspiFinishesAtOnce) {
  for (const std::uint8_t status :
       {kSsComp, kSsAborted, kSsAbortFail, kSsErr, std::uint8_t{0x81}}) {
    AspiRig rig;
    rig.world.on_exec = [&](SRB_ExecSCSICmd& srb) { srb.SRB_Status = status; };

    EXPECT_EQ(rig.atapi->TestUnitReady(), status);
    // A request that is already finished when the send returns is not waited on. Its event is
    // still closed and nothing is aborted.
    EXPECT_TRUE(rig.world.wait_timeouts.empty());
    EXPECT_EQ(rig.world.closed_events, rig.world.created_events);
    EXPECT_TRUE(rig.world.aborts.empty());
  }
}

TEST(Aspi, WaitsThirtySecondsForTheEvent) {
  AspiRig rig;
  // Leaving the status untouched keeps it pending, so TAtapi must wait on the event; the fake sets
  // status_on_signal when the wait ends signalled.
  rig.world.on_exec = [](SRB_ExecSCSICmd&) {};  // stays pending
  rig.world.wait_result = WaitResult::kSignaled;
  rig.world.status_on_signal = kSsErr;

  EXPECT_EQ(rig.atapi->TestUnitReady(), kSsErr);
  // The wait is 30000 milliseconds, that is 30 seconds, given once per command.
  EXPECT_EQ(rig.world.wait_timeouts, std::vector<std::uint32_t>{30000});
  EXPECT_EQ(rig.world.closed_events, rig.world.created_events);
  EXPECT_TRUE(rig.world.aborts.empty());
}

// The block is reused: the status of the command before must never be read as this one's, even
// from a manager that has not yet marked the request as taken when SendASPI32Command returns.
TEST(Aspi, EachRequestGoesOutPendingSoALateManagerIsWaitedFor) {
  AspiRig rig;
  // The first command completes normally and leaves kSsComp in the shared block, the stale value
  // the second command must not read.
  rig.world.late_acceptance = true;
  EXPECT_EQ(rig.atapi->TestUnitReady(), kSsComp);

  // This manager leaves the status exactly as it found it, so only TAtapi setting kSsPending
  // before sending makes the next check wait.
  rig.world.on_exec = [](SRB_ExecSCSICmd&) {};  // not even marked pending yet
  rig.world.status_on_signal = kSsErr;
  EXPECT_EQ(rig.atapi->TestUnitReady(), kSsErr);
  EXPECT_EQ(rig.world.wait_timeouts, std::vector<std::uint32_t>{30000});

  ASSERT_EQ(rig.world.execs.size(), 2u);
  // The fake records each block as it was handed over; both show kSsPending, set by TAtapi before
  // the send.
  for (const SRB_ExecSCSICmd& handed : rig.world.execs) EXPECT_EQ(handed.SRB_Status, kSsPending);
}

TEST(Aspi, AbortsARequestThatDoesNotFinish) {
  for (const WaitResult result : {WaitResult::kTimeout, WaitResult::kFailed}) {
    AspiRig rig;
    rig.world.on_exec = [](SRB_ExecSCSICmd&) {};  // never completes

    rig.world.wait_result = result;
    // A wait that times out or fails returns 4, the same value seen when no event can be made or
    // the library is missing.
    EXPECT_EQ(rig.atapi->TestUnitReady(), 4);

    EXPECT_EQ(rig.world.closed_events, rig.world.created_events);
    ASSERT_EQ(rig.world.aborts.size(), 1u);
    const SRB_Abort& abort = rig.world.aborts[0];
    EXPECT_EQ(abort.SRB_Cmd, kScAbortSrb);
    EXPECT_EQ(abort.SRB_HaId, 1);
    EXPECT_EQ(abort.SRB_Flags, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(abort.SRB_Hdr_Rsvd), 0u);
    // The abort goes to the command's own adapter and points at TAtapi's shared execution block.
    EXPECT_EQ(static_cast<void*>(abort.SRB_ToAbort), rig.atapi->ExecRequestBlock());

    // The aborted block is simply reused by the next command.
    rig.world.on_exec = nullptr;
    // After the abort the same block serves the next command, which completes and reports 1.
    EXPECT_EQ(rig.atapi->TestUnitReady(), 1);
  }
}

TEST(Aspi, NoEventMeansNothingIsSent) {
  AspiRig rig;
  rig.world.events_available = false;

  // If the event cannot be created the command fails with 4 before anything reaches ASPI, and
  // there is no event to close.
  EXPECT_EQ(rig.atapi->TestUnitReady(), 4);
  EXPECT_TRUE(rig.world.execs.empty());
  EXPECT_TRUE(rig.world.closed_events.empty());
}

TEST(Aspi, AbortCommandReturnsWhatAspiReturns) {
  AspiRig rig;
  rig.world.abort_return = 0x42;
  SRB_ExecSCSICmd other{};
  // AbortCommand passes ASPI's return value straight back, and it aborts whatever block it is
  // given, not only TAtapi's own.
  EXPECT_EQ(rig.atapi->AbortCommand(&other), 0x42u);
  ASSERT_EQ(rig.world.aborts.size(), 1u);
  EXPECT_EQ(static_cast<void*>(rig.world.aborts[0].SRB_ToAbort), &other);
}

TEST(Aspi, SenseAreaKeepsWhatAspiLastWrote) {
  AspiRig rig;
  // The fake writes sense and target status into the block TAtapi reuses, which is where LastSense
  // and LastTargetStatus read them.
  rig.world.on_exec = [](SRB_ExecSCSICmd& srb) {
    srb.SRB_TargStat = 0x02;
    srb.SenseArea[0] = 0x70;
    srb.SenseArea[2] = 0x06;
    srb.SenseArea[12] = 0x28;
    srb.SenseArea[13] = 0x00;
    srb.SRB_Status = kSsErr;
  };
  EXPECT_EQ(rig.atapi->TestUnitReady(), kSsErr);
  EXPECT_EQ(rig.atapi->LastSense(), (TSenseTriple{0x06, 0x28, 0x00}));
  EXPECT_EQ(rig.atapi->LastTargetStatus(), 0x02);

  // The system never clears the sense area: a good command leaves the old sense in place.
  rig.world.on_exec = nullptr;
  EXPECT_EQ(rig.atapi->TestUnitReady(), kSsComp);
  // Unlike the pass-through area, the ASPI block is not cleared by TAtapi either, so after a good
  // command the old sense triple still reads back.
  EXPECT_EQ(rig.atapi->LastSense(), (TSenseTriple{0x06, 0x28, 0x00}));
}

TEST(Aspi, WithoutTheLibraryEveryCommandFails) {
  // A non-NT machine whose library is missing: there is no ASPI path and no fallback to
  // pass-through.
  sim::VirtualMachine machine(false);
  sim::VirtualSystem& system = machine.system();
  AspiWorld world;
  world.library_present = false;
  FakeAspi aspi(world);
  FakeNtDeviceIo nt;
  TAtapi atapi(system, aspi, nt);
  std::array<std::uint8_t, 50> buffer{};

  EXPECT_EQ(atapi.TestUnitReady(), 4);
  EXPECT_EQ(atapi.Inquiry(buffer.data()), 4);
  EXPECT_EQ(atapi.LastSense(), (TSenseTriple{0, 0, 0}));
  EXPECT_EQ(atapi.LastTargetStatus(), 0);
  // With no library AbortCommand returns 0 rather than calling into ASPI.
  EXPECT_EQ(atapi.AbortCommand(nullptr), 0u);
  EXPECT_TRUE(world.created_events.empty());
  // No ioctls show that commands are not rerouted to the pass-through path when ASPI is absent.
  EXPECT_TRUE(nt.ioctls.empty());
}

}  // namespace
}  // namespace omra::testing
