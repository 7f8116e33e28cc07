// The table of real system calls, on the system the tests run on (Wine here): the calls that
// are safe to make on any machine, with their real answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "platform/win32/win32_platform.h"

namespace omra {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(Win32RealCalls, HklmHasTheSystemHeadersValue) {
  EXPECT_EQ(ToSysHandle(HKEY_LOCAL_MACHINE), win32::kHkeyLocalMachine);
}

TEST(Win32RealCalls, SystemFamilyAndDirectory) {
  Win32System system(RealWin32Api());
  // Wine presents itself as a member of the NT family unless a prefix says otherwise.
  EXPECT_TRUE(system.IsNtFamily());
  const std::string dir = Lower(system.SystemDirectory());
  EXPECT_NE(dir.find("system32"), std::string::npos) << dir;
  EXPECT_GT(system.WallClockSeconds(), 946684800);  // after 2000-01-01
}

TEST(Win32RealCalls, MutexExistsForTheSecondCopy) {
  const std::string name = "OmraTestGuard" + std::to_string(::GetCurrentProcessId());
  Win32InstanceGuard first(RealWin32Api());
  Win32InstanceGuard second(RealWin32Api());
  EXPECT_EQ(first.Acquire(name), GuardResult::kCreated);
  EXPECT_EQ(second.Acquire(name), GuardResult::kAlreadyExists);
}

TEST(Win32RealCalls, AspiLibraryAbsentAndEventsThatTimeOut) {
  Win32Aspi aspi(RealWin32Api());
  Win32System system(RealWin32Api());
  EXPECT_EQ(aspi.LoadAspiLibrary(system.SystemDirectory() + "\\NO-SUCH-ASPI.DLL"), nullptr);
  // kernel32 loads but is no ASPI library: neither entry point.
  const auto module = aspi.LoadAspiLibrary(system.SystemDirectory() + "\\kernel32.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_FALSE(module->HasEntryPoint("GetASPI32SupportInfo"));
  EXPECT_FALSE(module->HasEntryPoint("SendASPI32Command"));

  const SysHandle event = aspi.CreateCompletionEvent();
  ASSERT_NE(event, kNoHandle);
  EXPECT_EQ(aspi.WaitForSingleObject(event, 0), WaitResult::kTimeout);
  ASSERT_NE(::SetEvent(ToWinHandle(event)), 0);
  EXPECT_EQ(aspi.WaitForSingleObject(event, 0), WaitResult::kSignaled);
  // Manual reset: it stays signalled.
  EXPECT_EQ(aspi.WaitForSingleObject(event, 0), WaitResult::kSignaled);
  aspi.CloseEvent(event);
  EXPECT_EQ(aspi.WaitForSingleObject(event, 0), WaitResult::kFailed);
}

TEST(Win32RealCalls, DevicesAndErrorTexts) {
  Win32NtDeviceIo nt(RealWin32Api());
  EXPECT_EQ(nt.QueryDriveType("C:\\"), static_cast<std::uint32_t>(DRIVE_FIXED));
  EXPECT_EQ(nt.OpenDevice("\\\\.\\NoSuchDevice"), kInvalidHandle);
  EXPECT_NE(nt.GetLastError(), 0u);

  std::array<char, 80> text{};
  EXPECT_GT(nt.FormatSystemMessage(ERROR_FILE_NOT_FOUND, text.data(), 80), 0u);
  EXPECT_GT(std::string(text.data()).size(), 0u);
  // A text that does not fit fails instead of being cut.
  std::array<char, 4> small{};
  EXPECT_EQ(nt.FormatSystemMessage(ERROR_FILE_NOT_FOUND, small.data(), 4), 0u);
  EXPECT_EQ(nt.GetLastError(), static_cast<std::uint32_t>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Win32RealCalls, RegistryReadsWritesAndNeverCreatesKeys) {
  Win32Registry registry(RealWin32Api());
  EXPECT_EQ(registry.OpenKey(kNoHandle, "Software\\OmraFlash Test Key That Does Not Exist"),
            kNoHandle);
  const SysHandle software = registry.OpenKey(kNoHandle, "Software");
  ASSERT_NE(software, kNoHandle);
  const auto names = registry.SubKeyNames(software);
  EXPECT_NE(std::find(names.begin(), names.end(), "Microsoft"), names.end());

  const SysHandle version = registry.OpenKey(software, "Microsoft\\Windows NT\\CurrentVersion");
  ASSERT_NE(version, kNoHandle);
  std::string text;
  EXPECT_EQ(registry.ReadString(version, "CurrentVersion", &text), RegRead::kOk);
  EXPECT_FALSE(text.empty());
  std::uint8_t byte = 0x55;
  EXPECT_EQ(registry.ReadBinaryByte(version, "CurrentVersion", &byte), RegRead::kWrongType);
  EXPECT_EQ(byte, 0x55);
  registry.CloseKey(version);

  // A value of our own in the test prefix: written, read back, removed.
  const std::string value = "OmraTest" + std::to_string(::GetCurrentProcessId());
  EXPECT_EQ(registry.ReadBinaryByte(software, value, &byte), RegRead::kMissing);
  EXPECT_TRUE(registry.WriteBinaryByte(software, value, 0x01));
  EXPECT_EQ(registry.ReadBinaryByte(software, value, &byte), RegRead::kOk);
  EXPECT_EQ(byte, 0x01);
  ::RegDeleteValueA(static_cast<HKEY>(ToWinHandle(software)), value.c_str());
  registry.CloseKey(software);
}

}  // namespace
}  // namespace omra
