// The autorun switch in the 95/98/Me device registry.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/sim_form.h"

namespace omra::test {
namespace {

// "OMRA    " "DRV-0001P       " and the first character of "1.00", spaces as underscores.
constexpr char kDeviceKey[] = "Enum\\SCSI\\OMRA____DRV-0001P_______1";
// Instance subkeys under the device key; SwitchAutorun looks among them for the one whose
// RevisionLevel matches the drive.
const std::string kInst0 = std::string(kDeviceKey) + "\\INST0";
const std::string kInst1 = std::string(kDeviceKey) + "\\INST1";
constexpr char kRevisionLevel[] = "RevisionLevel";
constexpr char kAutoInsert[] = "AutoInsertNotification";

using Registry = sim::VirtualRegistry;

// Creates an instance key holding a RevisionLevel string and, when value is given, a one-byte
// binary AutoInsertNotification; nullopt leaves that value absent.
void Instance(Registry& r, const std::string& path, const std::string& revision,
              std::optional<std::uint8_t> value) {
  r.AddKey(path);
  r.SetString(path, kRevisionLevel, revision);
  if (value) r.SetBinary(path, kAutoInsert, {*value});
}

// Reads the switch back only as a one-byte binary value, so an absent value and a value of another
// type or size both read as nullopt.
std::optional<std::uint8_t> ByteOf(const Registry& r, const std::string& path) {
  const auto v = r.Value(path, kAutoInsert);
  if (!v || v->type != sim::RegValue::Type::kBinary || v->bytes.size() != 1) return std::nullopt;
  return v->bytes[0];
}

// Counts only write accesses in the registry log; opens and reads are not counted.
int Writes(const Registry& r) {
  int n = 0;
  for (const auto& a : r.Log()) n += a.kind == sim::RegAccess::Kind::kWrite;
  return n;
}

// expected is the byte the value should hold now, and wanted is the byte to put there; writes is
// the number of registry writes the call must make.
struct SwitchCase {
  const char* name;
  std::function<void(Registry&)> registry;
  std::uint8_t expected;
  std::uint8_t wanted;
  AutorunSwitch result;
  std::optional<std::uint8_t> inst0_after;  // AutoInsertNotification of INST0 afterwards
  std::optional<std::uint8_t> inst1_after;
  int writes;
};

class SwitchAutorun : public testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchAutorun, Result) {
  const SwitchCase& c = GetParam();
  SimForm sim(false);
  sim.AddDrive();
  TForm1& form = sim.Start();
  Registry& registry = sim.machine.registry();
  c.registry(registry);

  EXPECT_EQ(form.Updater().SwitchAutorun(c.expected, c.wanted), c.result);

  EXPECT_EQ(ByteOf(registry, kInst0), c.inst0_after);
  EXPECT_EQ(ByteOf(registry, kInst1), c.inst1_after);
  EXPECT_EQ(Writes(registry), c.writes);
  // Every key the call opened must be closed, whatever the result.
  EXPECT_EQ(registry.OpenKeys(), 0);  // every key closed on every return
  // Failures inside the instances show no system message; only a missing device key does, as the
  // test below checks.
  EXPECT_TRUE(sim.machine.system().Messages().empty());
}

// A value already at the wanted byte returns kAlreadyWanted with no write. A value equal to
// neither byte fails and stays untouched. An absent value counts as byte 0, so switching off is
// already done, while switching on creates the value. Values of the wrong type or size, and a
// refused write, fail with zero writes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchAutorun,
    testing::Values(
        SwitchCase{"SwitchOff", [](Registry& r) { Instance(r, kInst0, "1.00", 1); }, 1, 0,
                   AutorunSwitch::kSwitched, 0, std::nullopt, 1},
        SwitchCase{"SwitchOn", [](Registry& r) { Instance(r, kInst0, "1.00", 0); }, 0, 1,
                   AutorunSwitch::kSwitched, 1, std::nullopt, 1},
        SwitchCase{"AlreadyOff", [](Registry& r) { Instance(r, kInst0, "1.00", 0); }, 1, 0,
                   AutorunSwitch::kAlreadyWanted, 0, std::nullopt, 0},
        SwitchCase{"AlreadyOn", [](Registry& r) { Instance(r, kInst0, "1.00", 1); }, 0, 1,
                   AutorunSwitch::kAlreadyWanted, 1, std::nullopt, 0},
        // The first instance belongs to another revision; the second is the one switched.
        SwitchCase{"SecondInstanceMatches",
                   [](Registry& r) {
                     // INST0's revision 1.01 does not match 1.00, so only INST1 changes, from 1 to
                     // 0.
                     Instance(r, kInst0, "1.01", 1);
                     Instance(r, kInst1, "1.00", 1);
                   },
                   1, 0, AutorunSwitch::kSwitched, 1, 0, 1},
        // Revisions compare exactly: case and length count.
        SwitchCase{"RevisionComparedExactly",
                   [](Registry& r) {
                     // "1.00 " has five characters and "1.0" has three, so neither equals the
                     // four-character "1.00"; no instance matches and nothing is written.
                     Instance(r, kInst0, "1.00 ", 1);
                     Instance(r, kInst1, "1.0", 1);
                   },
                   1, 0, AutorunSwitch::kFailed, 1, 1, 0},
        SwitchCase{"ValueNeitherExpectedNorWanted",
                   [](Registry& r) { Instance(r, kInst0, "1.00", 2); }, 1, 0,
                   AutorunSwitch::kFailed, 2, std::nullopt, 0},
        SwitchCase{"NoInstances", [](Registry& r) { r.AddKey(kDeviceKey); }, 1, 0,
                   AutorunSwitch::kFailed, std::nullopt, std::nullopt, 0},
        // A missing value keeps the working byte at 0.
        SwitchCase{"MissingValueOffIsAlreadyOff",
                   [](Registry& r) { Instance(r, kInst0, "1.00", std::nullopt); }, 1, 0,
                   AutorunSwitch::kAlreadyWanted, std::nullopt, std::nullopt, 0},
        SwitchCase{"MissingValueOnIsCreated",
                   [](Registry& r) { Instance(r, kInst0, "1.00", std::nullopt); }, 0, 1,
                   AutorunSwitch::kSwitched, 1, std::nullopt, 1},
        // An instance key that cannot be opened ends the search at once.
        SwitchCase{"InstanceCannotBeOpened",
                   [](Registry& r) {
                     Instance(r, kInst0, "1.00", 1);
                     Instance(r, kInst1, "1.00", 1);
                     // INST0 cannot be opened, so INST1 is never reached even though it would
                     // match, and it keeps its 1.
                     r.SetOpenFails(kInst0);
                   },
                   1, 0, AutorunSwitch::kFailed, 1, 1, 0},
        // Values of another type or size, and a refused write: result 3, nothing written.
        SwitchCase{"RevisionLevelNotText",
                   [](Registry& r) {
                     Instance(r, kInst0, "1.00", 1);
                     // The DWORD replaces the RevisionLevel string, so there is no text to
                     // compare.
                     r.SetDword(kInst0, kRevisionLevel, 0x100);
                   },
                   1, 0, AutorunSwitch::kFailed, 1, std::nullopt, 0},
        SwitchCase{"AutoInsertAsDword",
                   [](Registry& r) {
                     Instance(r, kInst0, "1.00", std::nullopt);
                     r.SetDword(kInst0, kAutoInsert, 1);
                   },
                   1, 0, AutorunSwitch::kFailed, std::nullopt, std::nullopt, 0},
        SwitchCase{"AutoInsertAsText",
                   [](Registry& r) {
                     Instance(r, kInst0, "1.00", std::nullopt);
                     r.SetString(kInst0, kAutoInsert, "1");
                   },
                   1, 0, AutorunSwitch::kFailed, std::nullopt, std::nullopt, 0},
        SwitchCase{"AutoInsertTwoBytes",
                   [](Registry& r) {
                     Instance(r, kInst0, "1.00", std::nullopt);
                     // Two bytes fail even though the first one equals the expected 1.
                     r.SetBinary(kInst0, kAutoInsert, {1, 0});
                   },
                   1, 0, AutorunSwitch::kFailed, std::nullopt, std::nullopt, 0},
        SwitchCase{"WriteRefused",
                   [](Registry& r) {
                     Instance(r, kInst0, "1.00", 1);
                     // The byte stays 1 because the write is refused.
                     r.SetWritesRefused(true);
                   },
                   1, 0, AutorunSwitch::kFailed, 1, std::nullopt, 0}),
    [](const testing::TestParamInfo<SwitchCase>& p) { return std::string(p.param.name); });

// With no device key, a single failed open is the only registry access, and one system message
// names just the key prefix.
TEST(SwitchAutorunKey, MissingDeviceKeyIsShownAndFails) {
  SimForm sim(false);
  sim.AddDrive();
  TForm1& form = sim.Start();
  EXPECT_EQ(form.Updater().SwitchAutorun(1, 0), AutorunSwitch::kFailed);
  EXPECT_EQ(sim.machine.system().Messages(), (std::vector<std::string>{"Enum\\SCSI\\ Error"}));
  const auto& log = sim.machine.registry().Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, sim::RegAccess::Kind::kOpenFailed);
  EXPECT_EQ(log[0].key, kDeviceKey);
}

// The key names the row that the selected item stands for; the 25th character after the prefix
// is the first character of the revision, an underscore when that is a space.
TEST(SwitchAutorunKey, BuiltFromTheSelectedRow) {
  SimForm sim(false);
  // Both OMRA drives are listed even though neither revision equals the image's " .10"; the other
  // drives are not listed.
  sim.SetSlots(MakeImage("OMRA    ", "DRV-0001P       ", " .10", {'W', '0'}));
  sim.AddDrive(DriveWith("OTHR    ", "DISC-1          ", "1.00"));
  sim.AddDrive(DriveWith("OMRA    ", "DRV-0001P       ", "1.00"));
  sim.AddDrive(DriveWith("OTHR    ", "DISC-2          ", "1.00"));
  sim.AddDrive(DriveWith("OMRA    ", "DRV-0001P       ", " .20"));
  TForm1& form = sim.Start();
  ASSERT_EQ(form.SelDevice.Items.size(), 2u);
  // Combo item 1 stands for drive row 3, so the key must come from the " .20" drive and not from
  // row 1.
  ASSERT_EQ(form.Updater().ComboToDevice[1], 3);
  form.SelDevice.ItemIndex = 1;

  const std::string key = "Enum\\SCSI\\OMRA____DRV-0001P________";
  // The 10-character prefix, 24 characters of vendor and product, and one underscore for the
  // revision's leading space make 35.
  ASSERT_EQ(key.size(), 35u);
  // The instance's RevisionLevel matches row 3's " .20", not row 1's "1.00", so the switch
  // succeeds only if the selected row was used.
  Instance(sim.machine.registry(), key + "\\ROOT", " .20", 1);
  EXPECT_EQ(form.Updater().SwitchAutorun(1, 0), AutorunSwitch::kSwitched);
  EXPECT_EQ(ByteOf(sim.machine.registry(), key + "\\ROOT"), 0);
}

// The drive reports the text the key is built from: nothing may lead to another key.
TEST(SwitchAutorunKey, DriveTextCannotReachAnotherKey) {
  struct Text {
    const char* description;
    const char* revision;
  };
  for (const Text t :
       {Text{"OMRA    DRV\\..\\..\\ROOT   ", "1.00"}, Text{"OMRA    DRV-0001P       ", "1\\00"},
        Text{"OMRA    DRV-0001P\n      ", "1.00"}, Text{"OMRA    DRV-0001P       ", "1.0\x7F"},
        Text{"OMRA\t   DRV-0001P       ", "1.00"}}) {
    SimForm sim(false);
    sim.AddDrive();
    TForm1& form = sim.Start();
    Instance(sim.machine.registry(), kInst0, "1.00", 1);
    // Edits, in place and after start-up, the drive row behind combo item 0.
    TDriveEntry& row = sim.atapi->Drives[static_cast<std::size_t>(form.Updater().ComboToDevice[0])];
    // snprintf truncates to the field's size and always ends the text.
    std::snprintf(row.Description, sizeof row.Description, "%s", t.description);
    std::snprintf(row.Revision, sizeof row.Revision, "%s", t.revision);
    EXPECT_EQ(form.Updater().SwitchAutorun(1, 0), AutorunSwitch::kFailed) << t.description << t.revision;
    // An empty log means the call failed before even opening a key.
    EXPECT_TRUE(sim.machine.registry().Log().empty()) << t.description << t.revision;
  }
}

}  // namespace
}  // namespace omra::test
