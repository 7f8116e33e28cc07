// TAtapi constructed on the virtual machine finds the drives on both paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "atapi/tatapi.h"
#include "sim/scenario.h"

namespace omra::sim {
namespace {

TEST(TAtapiOnTheSimulator, ListsDrivesByLetterOnNt) {
  VirtualMachine m;
  m.AddDriveAtLetter('D', DriveConfig{});
  DriveConfig other;
  other.vendor = "OTHERCO";
  other.product = "DVD-ROM 16X";
  other.revision = "2.10";
  m.AddDriveAtLetter('E', other);
  m.AddDriveAtLetter('F', DriveConfig{});
  // Opening F fails, so only D and E are listed.
  m.nt().SetOpenFails('F');
  {
    // TAtapi lives in this block, so it is destroyed before the checks after the block run.
    Platform p = m.platform();
    TAtapi atapi(p.system, p.aspi, p.nt);
    ASSERT_EQ(atapi.DriveCount, 2);
    // One description string: the vendor padded to 8 characters, then the product padded to 16.
    EXPECT_STREQ(atapi.Drives[0].Description, "OMRA    DRV-0001P       ");
    EXPECT_STREQ(atapi.Drives[0].Revision, "1.00");
    EXPECT_STREQ(atapi.Drives[1].Description, "OTHERCO DVD-ROM 16X     ");
    atapi.SelectDevice(0);
    EXPECT_EQ(atapi.TestUnitReady(), kStatusGood);
  }
  // On the NT family the first command went through the sptd path.
  EXPECT_EQ(m.trace().Entries().front().path, "sptd");
}

TEST(TAtapiOnTheSimulator, ListsCdDevicesOverAspi) {
  Scenario s = LoadScenarioJson(nlohmann::json::parse(R"({
    "platform": "9x",
    "aspi": {"completion": "delayed", "delay_ms": 5},
    "aspi_devices": [{"aspi": [0, 0, 0], "type": 0}],
    "drives": [{"aspi": [0, 1, 0]}, {"aspi": [1, 0, 0], "vendor": "OTHERCO"}]
  })"),
                                "");
  VirtualMachine& m = *s.machine;
  {
    Platform p = m.platform();
    TAtapi atapi(p.system, p.aspi, p.nt);
    ASSERT_EQ(atapi.DriveCount, 2);
    // The device of type 0 at 0:0:0 is not listed, so the first drive is the one at target 1 and
    // the second sits on adapter 1.
    EXPECT_EQ(atapi.Drives[0].TargetNo, 1);
    EXPECT_EQ(atapi.Drives[1].AdapterNo, 1);
    EXPECT_STREQ(atapi.Drives[1].Description, "OTHERCO DRV-0001P       ");
    atapi.SelectDevice(0);
    EXPECT_EQ(atapi.TestUnitReady(), kStatusGood);
  }
  EXPECT_EQ(m.trace().Entries().front().path, "aspi");
  // Once TAtapi is gone, no completion event is left open and no ASPI module stays loaded.
  EXPECT_EQ(m.aspi().OpenEvents(), 0);
  EXPECT_EQ(m.aspi().LoadedModules(), 0);
}

}  // namespace
}  // namespace omra::sim
