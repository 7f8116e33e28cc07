/*
 * Tests the other simulated services of VirtualMachine: the registry, the system object, the
 * single-instance guard, the restart object and the command trace. The registry fixture seeds two
 * instance subkeys under one device key with values of different types, which the tests open, read
 * by type, write and refuse. Each remaining test builds its own machine or trace, drives one
 * service, and checks both the returned results and the counters or logs the fake keeps.
 */
#include <gtest/gtest.h>

#include "sim/virtual_machine.h"

namespace omra::sim {
namespace {

constexpr char kDevice[] = "Enum\\SCSI\\OMRA____DRV-0001P_______1";

class VirtualRegistryKeys : public ::testing::Test {
 protected:
  VirtualRegistryKeys() {
    reg.SetString(std::string(kDevice) + "\\0001", "RevisionLevel", "0.90");
    reg.SetString(std::string(kDevice) + "\\0002", "RevisionLevel", "1.00");
    reg.SetBinary(std::string(kDevice) + "\\0002", "AutoInsertNotification", {1});
    reg.SetDword(std::string(kDevice) + "\\0002", "Number", 7);
    // Number is a dword and Long a two-byte binary, so byte reads of them must report a wrong
    // type.
    reg.SetBinary(std::string(kDevice) + "\\0002", "Long", {1, 2});
  }
  VirtualMachine machine;
  VirtualRegistry& reg = machine.registry();
};

TEST_F(VirtualRegistryKeys, OpensRelativeKeysAndListsSubkeysInOrder) {
  // kNoHandle as parent opens a full path from the root; other opens are relative to the parent
  // handle.
  const SysHandle device = reg.OpenKey(kNoHandle, kDevice);
  ASSERT_NE(device, kNoHandle);
  EXPECT_EQ(reg.SubKeyNames(device), (std::vector<std::string>{"0001", "0002"}));
  const SysHandle instance = reg.OpenKey(device, "0002");
  ASSERT_NE(instance, kNoHandle);
  std::string text;
  EXPECT_EQ(reg.ReadString(instance, "RevisionLevel", &text), RegRead::kOk);
  EXPECT_EQ(text, "1.00");
  // The same path in lower case opens the same key.
  EXPECT_EQ(reg.OpenKey(kNoHandle, "enum\\scsi\\omra____drv-0001p_______1") != kNoHandle, true)
      << "key names are not case-sensitive";
  EXPECT_EQ(reg.OpenKey(kNoHandle, "Enum\\SCSI\\NOBODY"), kNoHandle);
  EXPECT_EQ(reg.OpenKey(device, "0003"), kNoHandle);
  // A failed open is logged as such, not only returned as kNoHandle.
  EXPECT_EQ(reg.Log().back().kind, RegAccess::Kind::kOpenFailed);
  // A forced failure blocks opening an existing key.
  reg.SetOpenFails(std::string(kDevice) + "\\0001");
  EXPECT_EQ(reg.OpenKey(device, "0001"), kNoHandle);
}

TEST_F(VirtualRegistryKeys, ValueReadsByType) {
  const SysHandle key = reg.OpenKey(kNoHandle, std::string(kDevice) + "\\0002");
  std::uint8_t byte = 0x55;
  EXPECT_EQ(reg.ReadBinaryByte(key, "AutoInsertNotification", &byte), RegRead::kOk);
  EXPECT_EQ(byte, 1);
  byte = 0x55;
  EXPECT_EQ(reg.ReadBinaryByte(key, "Missing", &byte), RegRead::kMissing);
  // A missing value leaves the output byte untouched.
  EXPECT_EQ(byte, 0x55);
  EXPECT_EQ(reg.ReadBinaryByte(key, "Number", &byte), RegRead::kWrongType);
  // ReadBinaryByte accepts only a binary value exactly one byte long; a dword, a two-byte binary
  // or a string is a wrong type.
  EXPECT_EQ(reg.ReadBinaryByte(key, "Long", &byte), RegRead::kWrongType);
  EXPECT_EQ(reg.ReadBinaryByte(key, "RevisionLevel", &byte), RegRead::kWrongType);
  std::string text = "old";
  EXPECT_EQ(reg.ReadString(key, "Missing", &text), RegRead::kMissing);
  // Unlike a byte read, a missing string read clears the output text.
  EXPECT_EQ(text, "");
  EXPECT_EQ(reg.ReadString(key, "Number", &text), RegRead::kWrongType);
}

TEST_F(VirtualRegistryKeys, WritesCreateValuesAreLoggedAndCanBeRefused) {
  const SysHandle key = reg.OpenKey(kNoHandle, std::string(kDevice) + "\\0001");
  // Writing a value the key lacks creates it, and the write is logged with the full key path.
  EXPECT_TRUE(reg.WriteBinaryByte(key, "AutoInsertNotification", 0));
  auto v = reg.Value(std::string(kDevice) + "\\0001", "AutoInsertNotification");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->bytes, (std::vector<std::uint8_t>{0}));
  EXPECT_EQ(reg.Log().back().kind, RegAccess::Kind::kWrite);
  EXPECT_EQ(reg.Log().back().key, std::string(kDevice) + "\\0001");
  reg.SetWritesRefused(true);
  EXPECT_FALSE(reg.WriteBinaryByte(key, "AutoInsertNotification", 1));
  // A refused write returns false and leaves the stored byte at its earlier value.
  EXPECT_EQ(reg.Value(std::string(kDevice) + "\\0001", "AutoInsertNotification")->bytes[0], 0);
  EXPECT_EQ(reg.OpenKeys(), 1);
  reg.CloseKey(key);
  EXPECT_EQ(reg.OpenKeys(), 0);
}

TEST(VirtualSystem, SleepMovesTheClockAndMessagesAreRecorded) {
  // Passing false builds a machine whose system is not of the NT family, with the older system
  // directory.
  VirtualMachine machine(false);
  ISystem& system = machine.system();
  EXPECT_FALSE(system.IsNtFamily());
  EXPECT_EQ(system.SystemDirectory(), "C:\\WINDOWS\\SYSTEM");
  const auto start = system.WallClockSeconds();
  system.Sleep(2500);
  EXPECT_EQ(machine.clock().NowMs(), 2500u);
  // 2500 ms advance the wall clock by 2 whole seconds.
  EXPECT_EQ(system.WallClockSeconds(), start + 2);
  system.ShowMessage("WNASPI32.DLL not found");
  EXPECT_EQ(machine.system().Messages(), (std::vector<std::string>{"WNASPI32.DLL not found"}));
  std::string seen;
  system.SetMessageHandler([&](const std::string& text) { seen = text; });
  system.ShowMessage("x");
  EXPECT_EQ(seen, "x");
  // Once a handler is set, messages go to it and are no longer recorded, so the list still has one
  // entry.
  EXPECT_EQ(machine.system().Messages().size(), 1u);
}

TEST(VirtualGuard, SecondAcquireOfTheSameNameAndFailure) {
  VirtualMachine machine;
  IInstanceGuard& guard = machine.guard();
  EXPECT_EQ(guard.Acquire("MyAPP"), GuardResult::kCreated);
  // A second acquire of a name already held reports that it exists; a new name is created.
  EXPECT_EQ(guard.Acquire("MyAPP"), GuardResult::kAlreadyExists);
  EXPECT_EQ(guard.Acquire("Other"), GuardResult::kCreated);
  machine.guard().SetFails(true);
  EXPECT_EQ(guard.Acquire("Third"), GuardResult::kFailed);
}

TEST(VirtualRestart, RequestsAreCountedAndMayBeRefused) {
  VirtualMachine machine;
  IRestart& restart = machine.restart();
  EXPECT_TRUE(restart.EnableShutdownPrivilege());
  EXPECT_TRUE(restart.RequestReboot());
  machine.restart().SetPrivilegeRefused(true);
  machine.restart().SetRebootRefused(true);
  EXPECT_FALSE(restart.EnableShutdownPrivilege());
  EXPECT_FALSE(restart.RequestReboot());
  // Refused requests are counted too, giving two of each.
  EXPECT_EQ(machine.restart().PrivilegeRequests(), 2);
  EXPECT_EQ(machine.restart().RebootRequests(), 2);
}

TEST(CommandTrace, ListenerHexAndFilters) {
  Trace trace;
  std::vector<std::string> heard;
  // The listener is called on every Add, including duplicate entries.
  trace.SetListener([&](const TraceEntry& e) { heard.push_back(CdbHex(e)); });
  TraceEntry a;
  a.cdb = {0x00};
  TraceEntry b;
  b.cdb = {0x5A, 0x00, 0x38, 0x4F, 0x46, 0xA0, 0x05, 0x02, 0xF0, 0x00, 0x00, 0x00};
  trace.Add(a);
  trace.Add(b);
  trace.Add(a);
  EXPECT_EQ(heard.size(), 3u);
  // CdbHex writes each CDB byte as two upper-case hex digits separated by single spaces.
  EXPECT_EQ(heard[1], "5A 00 38 4F 46 A0 05 02 F0 00 00 00");
  // Count matches on the opcode, so both copies of a count.
  EXPECT_EQ(trace.Count(0x00), 2u);
  // Only b holds both vendor values; changing the second value matches no entry.
  EXPECT_EQ(trace.WithVendor(0x38, 0xA0).size(), 1u);
  EXPECT_EQ(trace.WithVendor(0x38, 0x11).size(), 0u);
}

}  // namespace
}  // namespace omra::sim
