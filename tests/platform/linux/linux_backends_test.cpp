// The Linux stand-ins for the device registry and the restart request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_restart.h"

namespace omra {
namespace {

TEST(LinuxRegistry, NoKeyEverOpensAndNothingIsWritten) {
  LinuxRegistry registry;
  EXPECT_EQ(registry.OpenKey(kNoHandle, "Enum\\SCSI\\OMRA____DRV-0001P_______1"), kNoHandle);
  EXPECT_TRUE(registry.SubKeyNames(kNoHandle).empty());
  std::string text = "unchanged";
  EXPECT_EQ(registry.ReadString(kNoHandle, "RevisionLevel", &text), RegRead::kMissing);
  EXPECT_EQ(text, "unchanged");
  std::uint8_t byte = 7;
  EXPECT_EQ(registry.ReadBinaryByte(kNoHandle, "AutoInsertNotification", &byte), RegRead::kMissing);
  EXPECT_EQ(byte, 7);
  EXPECT_FALSE(registry.WriteBinaryByte(kNoHandle, "AutoInsertNotification", 0));
}

TEST(LinuxRestart, AsksTheLoginManagerWithTheFixedArgumentVector) {
  std::vector<std::vector<std::string>> calls;
  LinuxRestart restart([&calls](const std::vector<std::string>& argv) {
    calls.push_back(argv);
    return 0;
  });
  EXPECT_TRUE(restart.EnableShutdownPrivilege());
  EXPECT_TRUE(restart.RequestReboot());
  ASSERT_EQ(calls.size(), 1u);
  const std::vector<std::string> expected = {"/usr/bin/busctl",
                                             "call",
                                             "org.freedesktop.login1",
                                             "/org/freedesktop/login1",
                                             "org.freedesktop.login1.Manager",
                                             "Reboot",
                                             "b",
                                             "true"};
  EXPECT_EQ(calls[0], expected);
}

TEST(LinuxRestart, ARefusedRequestIsReportedByItsExitStatus) {
  for (const int status : {1, 127, -1}) {
    LinuxRestart restart([status](const std::vector<std::string>&) { return status; });
    EXPECT_FALSE(restart.RequestReboot()) << status;
  }
}

// The runner itself, on harmless programs.
TEST(RunCommand, ReturnsTheProgramsExitStatus) {
  EXPECT_EQ(RunCommand({"/bin/true"}), 0);
  EXPECT_EQ(RunCommand({"/bin/false"}), 1);
  EXPECT_EQ(RunCommand({"/bin/sh", "-c", "exit 3"}), 3);
  // A missing program cannot be started: the child ends with 127.
  EXPECT_EQ(RunCommand({"/nonexistent/omraflash-test-program"}), 127);
  // Arguments reach the program as they are: no shell in between expands the star.
  EXPECT_EQ(RunCommand({"/bin/sh", "-c", "test \"$1\" = '*'", "sh", "*"}), 0);
  EXPECT_EQ(RunCommand({}), -1);
}

}  // namespace
}  // namespace omra
