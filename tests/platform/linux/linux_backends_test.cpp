// The Linux stand-in for the device registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/linux_registry.h"

namespace omra {
namespace {

// The Linux registry opens no key, so OpenKey returns kNoHandle and no subkeys are listed. Reads
// report kMissing and leave their output untouched, as the preset "unchanged" and 7 show, and
// WriteBinaryByte returns false.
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

}  // namespace
}  // namespace omra
