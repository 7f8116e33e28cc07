/*
 * Tests the virtual ASPI manager: loading the library, support-info and device-type requests, and
 * execute requests that complete at once or later on the virtual clock. It also covers refusal of
 * misaligned buffers, sense handling, aborts, forced event and wait failures, and the trace entry
 * each command reaching a drive leaves. The fixture machine holds a drive at 0:1:0 and a type-0
 * device at 0:0:0, and Request fills an SRB_ExecSCSICmd by hand with event notification set. Waits
 * and sleeps move the machine's virtual clock, never real time.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sim/virtual_machine.h"
#include "sim_test_util.h"

namespace omra::sim {
namespace {

using testing::MakeCdb;

class VirtualAspiManager : public ::testing::Test {
 protected:
  VirtualAspiManager() : machine(false) {
    machine.AddDriveAtAspi({0, 1, 0}, DriveConfig{});
    machine.AddAspiDevice({0, 0, 0}, 0);  // a disk
  }

  std::unique_ptr<IAspiModule> Load() {
    // Only this full system-directory path loads; the first test shows a bare name or another
    // folder refused.
    return machine.aspi().LoadAspiLibrary("C:\\WINDOWS\\SYSTEM\\WNASPI32.DLL");
  }

  // An execute request filled by hand, as the program fills it.
  SRB_ExecSCSICmd Request(const testing::Block& cdb, std::uint8_t dir, std::uint8_t* buf,
                          std::uint32_t len, SysHandle event, AspiAddress a = {0, 1, 0}) {
    SRB_ExecSCSICmd srb;
    // Zeroed first, so every field not set below, the sense area included, starts at 0.
    std::memset(&srb, 0, sizeof srb);
    srb.SRB_Cmd = kScExecScsiCmd;
    srb.SRB_HaId = a.ha;
    srb.SRB_Target = a.target;
    srb.SRB_Lun = a.lun;
    // The direction bits are combined with event notification. Tests that want no event pass
    // kNoHandle or clear the flags afterwards.
    srb.SRB_Flags = static_cast<std::uint8_t>(dir | kSrbEventNotify);
    srb.SRB_BufLen = len;
    srb.SRB_BufPointer = buf;
    // Room for 14 sense bytes, enough for fixed-format sense up to its byte 13.
    srb.SRB_SenseLen = 14;
    srb.SRB_CDBLen = 12;
    // With event notification, the event handle travels in the post-procedure field.
    srb.SRB_PostProc = reinterpret_cast<void*>(event);
    std::memcpy(srb.CDBByte, cdb.data(), 12);
    return srb;
  }

  VirtualMachine machine;
};

TEST_F(VirtualAspiManager, LibraryOnlyFromTheSystemDirectory) {
  EXPECT_EQ(machine.aspi().LoadAspiLibrary("WNASPI32.DLL"), nullptr);
  EXPECT_EQ(machine.aspi().LoadAspiLibrary("C:\\TEMP\\WNASPI32.DLL"), nullptr);
  auto module = Load();
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(module->HasEntryPoint("GetASPI32SupportInfo"));
  EXPECT_TRUE(module->HasEntryPoint("SendASPI32Command"));
  // This counts modules still alive; destroying the module brings it back to 0.
  EXPECT_EQ(machine.aspi().LoadedModules(), 1);
  module.reset();
  EXPECT_EQ(machine.aspi().LoadedModules(), 0);

  // This affects modules loaded afterwards: the next Load lacks the entry point.
  machine.aspi().RemoveEntryPoint("SendASPI32Command");
  module = Load();
  EXPECT_FALSE(module->HasEntryPoint("SendASPI32Command"));
  machine.aspi().SetLibraryState(AspiLibraryState::kMissing);
  EXPECT_EQ(Load(), nullptr);
}

TEST_F(VirtualAspiManager, SupportInfoAndDeviceTypes) {
  auto module = Load();
  EXPECT_EQ(module->GetASPI32SupportInfo(), 0x0101u);  // kSsComp, one host adapter
  struct Case {
    AspiAddress address;
    std::uint8_t status;
    std::uint8_t type;
  };
  for (const Case& c : {Case{{0, 1, 0}, kSsComp, 5}, Case{{0, 0, 0}, kSsComp, 0},
                        Case{{0, 2, 0}, kSsNoDevice, 0xEE}, Case{{1, 1, 0}, kSsInvalidHa, 0xEE}}) {
    SRB_GDEVBlock block;
    std::memset(&block, 0, sizeof block);
    block.SRB_Cmd = kScGetDevType;
    block.SRB_HaId = c.address.ha;
    block.SRB_Target = c.address.target;
    block.SRB_Lun = c.address.lun;
    // The EEh preset shows whether the manager wrote the field: a missing target or adapter leaves
    // it as it was.
    block.SRB_DeviceType = 0xEE;
    module->SendASPI32Command(&block);
    EXPECT_EQ(block.SRB_Status, c.status) << int(c.address.target);
    EXPECT_EQ(block.SRB_DeviceType, c.type) << int(c.address.target);
  }
}

TEST_F(VirtualAspiManager, ImmediateCompletionWithDataAndTrace) {
  auto module = Load();
  const SysHandle event = machine.aspi().CreateCompletionEvent();
  DataBuffer<50> buf{};
  auto srb = Request(MakeCdb({0x12, 0, 0, 0, 50}), kSrbDirIn, buf.data(), 50, event);
  module->SendASPI32Command(&srb);
  EXPECT_EQ(srb.SRB_Status, kSsComp);
  // Byte 0 carries the same device type 5 reported above, and bytes 8 to 15 hold the padded
  // vendor.
  EXPECT_EQ(buf[0], 0x05);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data() + 8), 8), "OMRA    ");
  EXPECT_EQ(machine.aspi().WaitForSingleObject(event, 30000), WaitResult::kSignaled);
  // Immediate completion signals the event at once, so the wait costs no virtual time.
  EXPECT_EQ(machine.clock().NowMs(), 0u);
  machine.aspi().CloseEvent(event);
  EXPECT_EQ(machine.aspi().OpenEvents(), 0);

  ASSERT_EQ(machine.trace().Entries().size(), 1u);
  const TraceEntry& e = machine.trace().Entries()[0];
  EXPECT_EQ(e.path, "aspi");
  EXPECT_EQ(e.device, "0:1:0");
  // The allocation length 50 shows as 32h in the trace's hex dump.
  EXPECT_EQ(CdbHex(e), "12 00 00 00 32 00 00 00 00 00 00 00");
  // The trace records 8 as the direction of this data-in request.
  EXPECT_EQ(e.direction, 8);
  EXPECT_EQ(e.length, 50u);
  EXPECT_EQ(e.status, kSsComp);
}

// As an adapter with a 16-byte alignment mask: a data buffer off it is refused before anything
// reaches the drive; a command without data has no buffer to judge.
TEST_F(VirtualAspiManager, DataBufferOffTheAdaptersAlignmentIsRefused) {
  auto module = Load();
  DataBuffer<64> buf{};
  // Offsets 1 and 8 break 16-byte alignment and 16 keeps it; this relies on the buffer itself
  // starting on such a boundary.
  for (const std::size_t offset : {1u, 8u, 16u}) {
    auto srb = Request(MakeCdb({0x12, 0, 0, 0, 40}), kSrbDirIn, buf.data() + offset, 40, kNoHandle);
    module->SendASPI32Command(&srb);
    EXPECT_EQ(srb.SRB_Status, offset % 16 == 0 ? kSsComp : 0xE0) << offset;  // SS_INVALID_SRB
  }
  // Only the aligned request left a trace entry, so the refused ones never reached the drive.
  ASSERT_EQ(machine.trace().Entries().size(), 1u);
  auto srb = Request(MakeCdb({0x00}), 0, buf.data() + 1, 0, kNoHandle);
  module->SendASPI32Command(&srb);
  EXPECT_EQ(srb.SRB_Status, kSsComp);
}

TEST_F(VirtualAspiManager, CheckConditionFillsSenseAreaWhichSuccessLeavesAlone) {
  machine.DriveAtAspi({0, 1, 0})->config().medium_present = false;
  auto module = Load();
  auto srb = Request(MakeCdb({0x00}), 0, nullptr, 0, kNoHandle);
  // Flags cleared: no direction and no event notification.
  srb.SRB_Flags = 0;
  module->SendASPI32Command(&srb);
  EXPECT_EQ(srb.SRB_Status, kSsErr);
  EXPECT_EQ(srb.SRB_TargStat, kScsiCheckCondition);
  // Fixed-format sense: response code 70h at byte 0, sense key at byte 2 and ASC at byte 12,
  // matching the sense the trace holds.
  EXPECT_EQ(srb.SenseArea[0], 0x70);
  EXPECT_EQ(srb.SenseArea[2], 0x02);
  EXPECT_EQ(srb.SenseArea[12], 0x3A);
  EXPECT_EQ(machine.trace().Entries().back().sense, kSenseNoMedium);

  // A good command does not touch the sense area: it still holds the earlier sense.
  DataBuffer<50> buf;
  std::memcpy(srb.CDBByte, MakeCdb({0x12, 0, 0, 0, 50}).data(), 12);
  srb.SRB_Flags = kSrbDirIn;
  srb.SRB_BufPointer = buf.data();
  srb.SRB_BufLen = 50;
  module->SendASPI32Command(&srb);
  EXPECT_EQ(srb.SRB_Status, kSsComp);
  // On success TargStat is reset to 0, while the sense area keeps its earlier bytes.
  EXPECT_EQ(srb.SRB_TargStat, 0);
  EXPECT_EQ(srb.SenseArea[12], 0x3A);
}

TEST_F(VirtualAspiManager, DelayedCompletionSignalsTheEventOnTheClock) {
  // Each request completes 250 ms of virtual time after it is sent.
  machine.aspi().SetCompletion(AspiCompletion::kDelayed, 250);
  auto module = Load();
  const SysHandle event = machine.aspi().CreateCompletionEvent();
  auto srb = Request(MakeCdb({0x00}), 0, nullptr, 0, event);
  EXPECT_EQ(module->SendASPI32Command(&srb), kSsPending);
  EXPECT_EQ(srb.SRB_Status, kSsPending);
  // A wait shorter than the delay times out and moves the clock by its whole timeout.
  EXPECT_EQ(machine.aspi().WaitForSingleObject(event, 100), WaitResult::kTimeout);
  EXPECT_EQ(machine.clock().NowMs(), 100u);
  // A long wait returns at the completion time, 250 ms, not at its 30 s timeout.
  EXPECT_EQ(machine.aspi().WaitForSingleObject(event, 30000), WaitResult::kSignaled);
  EXPECT_EQ(machine.clock().NowMs(), 250u);
  EXPECT_EQ(srb.SRB_Status, kSsComp);

  // A sleep that passes the completion time completes the request as well.
  auto srb2 = Request(MakeCdb({0x00}), 0, nullptr, 0, event);
  module->SendASPI32Command(&srb2);
  machine.system().Sleep(300);
  EXPECT_EQ(srb2.SRB_Status, kSsComp);
}

TEST_F(VirtualAspiManager, NeverCompletingRequestTimesOutAndIsAborted) {
  // A machine of its own, because the fault must be in the drive's config when the drive is added.
  VirtualMachine m(false);
  DriveConfig cfg;
  cfg.faults = {Fault::NeverCompletes(0x00)};
  m.AddDriveAtAspi({0, 1, 0}, cfg);
  auto module = m.aspi().LoadAspiLibrary("C:\\WINDOWS\\SYSTEM\\WNASPI32.DLL");
  const SysHandle event = m.aspi().CreateCompletionEvent();
  auto srb = Request(MakeCdb({0x00}), 0, nullptr, 0, event);
  module->SendASPI32Command(&srb);
  EXPECT_EQ(srb.SRB_Status, kSsPending);
  // With nothing to complete, the wait uses its full 30 s of virtual time and the request stays
  // pending.
  EXPECT_EQ(m.aspi().WaitForSingleObject(event, 30000), WaitResult::kTimeout);
  EXPECT_EQ(m.clock().NowMs(), 30000u);
  EXPECT_EQ(srb.SRB_Status, kSsPending);
  EXPECT_FALSE(m.trace().Entries().back().completed);

  SRB_Abort abort;
  std::memset(&abort, 0, sizeof abort);
  abort.SRB_Cmd = kScAbortSrb;
  // The abort names the pending request by address. The manager records that address and whether
  // it found the request pending.
  abort.SRB_ToAbort = &srb;
  module->SendASPI32Command(&abort);
  EXPECT_EQ(abort.SRB_Status, kSsComp);
  EXPECT_EQ(srb.SRB_Status, kSsAborted);
  ASSERT_EQ(m.aspi().Aborts().size(), 1u);
  EXPECT_EQ(m.aspi().Aborts()[0].to_abort, &srb);
  EXPECT_TRUE(m.aspi().Aborts()[0].found_pending);
  // The aborted request is taken off the pending list.
  EXPECT_EQ(m.aspi().PendingRequests(), 0u);

  // Aborting something that is not pending fails.
  module->SendASPI32Command(&abort);
  EXPECT_EQ(abort.SRB_Status, kSsAbortFail);
}

TEST_F(VirtualAspiManager, WaitAndEventFailures) {
  // A handle that was never created makes the wait fail.
  EXPECT_EQ(machine.aspi().WaitForSingleObject(12345, 10), WaitResult::kFailed);
  machine.aspi().SetEventCreationFails(true);
  EXPECT_EQ(machine.aspi().CreateCompletionEvent(), kNoHandle);
  // Switched off again so that the event below can be created.
  machine.aspi().SetEventCreationFails(false);
  const SysHandle event = machine.aspi().CreateCompletionEvent();
  machine.aspi().SetWaitFails(true);
  EXPECT_EQ(machine.aspi().WaitForSingleObject(event, 10), WaitResult::kFailed);
}

TEST_F(VirtualAspiManager, CommandsToOtherDevicesAndAddresses) {
  auto module = Load();
  auto disk = Request(MakeCdb({0x00}), 0, nullptr, 0, kNoHandle, {0, 0, 0});
  module->SendASPI32Command(&disk);
  // The type-0 device at 0:0:0 is not a drive, so the command errors. Target 5 has nothing, giving
  // kSsNoDevice.
  EXPECT_EQ(disk.SRB_Status, kSsErr);
  auto nobody = Request(MakeCdb({0x00}), 0, nullptr, 0, kNoHandle, {0, 5, 0});
  module->SendASPI32Command(&nobody);
  EXPECT_EQ(nobody.SRB_Status, kSsNoDevice);
  // Neither command reached a drive, so neither left a trace entry.
  EXPECT_TRUE(machine.trace().Entries().empty());
}

}  // namespace
}  // namespace omra::sim
