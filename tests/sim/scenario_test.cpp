/*
 * Checks the loader that turns scenario JSON into a simulated machine: the example files in the
 * source tree, the built-in demo, parsed drive, memory, registry, guard and restart settings, the
 * message each malformed field produces, and firmware slots either read from files or built from a
 * description. LoadScenario reads a path and LoadScenarioJson takes already parsed JSON plus a
 * second string. Errors surface as ScenarioError, whose text names the faulty field by its JSON
 * path, such as drives[1].family. Tests that need files on disk write them under a per-process
 * folder in the temporary directory and remove it at the end.
 */
#include "sim/scenario.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "image/identity.h"
#include "image/ofs_image.h"

namespace omra::sim {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// From the source folder the build names: __FILE__ may be relative to the build folder (a
// compiler cache shared between checkouts rewrites it), and tests run elsewhere.
fs::path ScenarioDir() {
  return fs::path(OMRA_SOURCE_DIR) / "sim" / "scenarios";
}

TEST(ScenarioFiles, EveryExampleLoads) {
  int loaded = 0;
  for (const auto& entry : fs::directory_iterator(ScenarioDir())) {
    // Other files in the folder are skipped.
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(entry.path().string());
    Scenario s = LoadScenario(entry.path().string());
    EXPECT_NE(s.machine, nullptr);
    EXPECT_FALSE(s.machine->Drives().empty());
    ++loaded;
  }
  // Guards against a wrong or empty folder, where the loop would run zero times and the test would
  // pass.
  EXPECT_GT(loaded, 0);
}

TEST(ScenarioFiles, DemoFileIsTheBuiltInDemo) {
  std::ifstream in(ScenarioDir() / "demo.json");
  // The file and the built-in demo must be equal as parsed JSON, so a change to one must also be
  // made to the other. Whitespace and layout in the file do not matter after parsing.
  EXPECT_EQ(json::parse(in), DemoScenarioJson());
}

TEST(ScenarioDemo, MatchingDriveAtDAndForeignDriveAtE) {
  Scenario s = LoadScenarioJson(DemoScenarioJson(), "");
  EXPECT_EQ(s.name, "demo");
  EXPECT_TRUE(s.machine->system().IsNtFamily());
  EXPECT_EQ(s.answers, (std::vector<std::string>{"ok"}));
  EXPECT_EQ(s.actions, (std::vector<std::string>{"start"}));
  EXPECT_FALSE(s.slot1.has_value());
  VirtualDrive* d = s.machine->DriveAtLetter('D');
  ASSERT_NE(d, nullptr);
  // Identity fields come back padded: the vendor to 8 characters and the product to 16.
  EXPECT_EQ(d->Identity(), (DriveIdentity{"OMRA    ", "DRV-0001P       ", "1.00", {'W', '0'}}));
  EXPECT_EQ(d->config().kind, DriveKind::kCdRw);
  VirtualDrive* e = s.machine->DriveAtLetter('E');
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->Identity().vendor, "OMRA    ");
}

TEST(ScenarioLoad, AspiMachineWithDevicesAndFaults) {
  Scenario s = LoadScenario((ScenarioDir() / "aspi-9x.json").string());
  VirtualMachine& m = *s.machine;
  EXPECT_FALSE(m.system().IsNtFamily());
  // Type 0 for the plain device at 0:0:0 and 5 for the drive at 0:1:0. The same numbers appear in
  // the ASPI manager's device-type tests.
  EXPECT_EQ(m.AspiDeviceType({0, 0, 0}), std::uint8_t{0});
  EXPECT_EQ(m.AspiDeviceType({0, 1, 0}), std::uint8_t{5});
  EXPECT_EQ(m.aspi().HostAdapterCount(), 2);
  EXPECT_EQ(m.DriveAtAspi({0, 1, 0})->Identity().product, "DRV-0001P       ");

  Scenario t = LoadScenario((ScenarioDir() / "trigger-rejected.json").string());
  const auto& faults = t.machine->DriveAtAspi({0, 1, 0})->config().faults;
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].target, FaultTarget::kTrigger);
  // Occurrence 0 is the value the drive's fault tests show firing on every matching command.
  EXPECT_EQ(faults[0].occurrence, 0);
  EXPECT_EQ(faults[0].sense, (Sense{5, 0x26, 0x02}));
}

TEST(ScenarioLoad, DriveDetailsAndRegistry) {
  // The first memory write puts bytes 1 and 2 at bank 1 addresses E000h and E001h, over a fill of
  // 0. The second fills the 3 bytes from 10h in bank 2 with 7, so 10h to 12h hold 7. Addresses and
  // the config start may be numbers or hex strings.
  const json j = json::parse(R"({
    "platform": "9x",
    "drives": [{"aspi": {"ha": 0, "target": 2}, "vendor": "OMRA", "product": "DRV-0005P",
                "revision": "1.00", "family": "WN", "kind": "combo-b", "dialect": "a",
                "medium": false, "config_region": {"bank": 1, "start": "0xE000", "length": 256},
                "memory": {"fill": 0, "writes": [{"bank": 1, "address": 57344, "bytes": [1, 2]},
                                                 {"bank": 2, "address": "0x10", "fill": 7, "length": 3}]},
                "firmware_markers": [{"marker": "odd", "offset": 16}],
                "programming_ms": 5000, "autorun": {"value": 1}}],
    "registry": [{"key": "Enum\\SCSI\\X\\1", "values": {"RevisionLevel": "1.00",
                  "AutoInsertNotification": {"binary": "01"}, "Other": {"dword": 3}}}],
    "instance_guard": {"held": ["MyAPP"]},
    "restart": {"reboot_refused": true},
    "answers": ["ok", "cancel"]
  })");
  Scenario s = LoadScenarioJson(j, "");
  VirtualDrive* d = s.machine->DriveAtAspi({0, 2, 0});
  ASSERT_NE(d, nullptr);
  const DriveConfig& c = d->config();
  EXPECT_EQ(c.kind, DriveKind::kComboB);
  EXPECT_EQ(c.dialect, MemoryDialect::kA);
  EXPECT_FALSE(c.medium_present);
  // The config block holds the region's bank at byte 4 and the high byte of its start at byte 5:
  // here 1 and E0h from the config_region above.
  EXPECT_EQ(c.config_block[4], 1);
  EXPECT_EQ(c.config_block[5], 0xE0);
  EXPECT_EQ(c.memory[1][0xE001], 2);
  EXPECT_EQ(c.memory[1][0xE002], 0);
  EXPECT_EQ(c.memory[2][0x12], 7);
  // The marker placed at offset 16 of the firmware area starts with 'O'.
  EXPECT_EQ(c.firmware_area[16], 'O');
  EXPECT_EQ(c.programming_ms, 5000u);
  EXPECT_EQ(c.family, (std::array<char, 2>{'W', 'N'})) << "a given family wins over the kind's";

  // The drive's own autorun key: description with underscores and the revision's first letter.
  VirtualRegistry& reg = s.machine->registry();
  // Worked: vendor "OMRA" gets four underscores to reach 8, the nine-character "DRV-0005P" gets
  // seven to reach 16, and revision "1.00" contributes its "1".
  const std::string key = "Enum\\SCSI\\OMRA____DRV-0005P_______1\\0000";
  EXPECT_EQ(reg.Value(key, "RevisionLevel")->text, "1.00");
  // A "binary" value is read as hex digits, one byte here; a "dword" value gives a number.
  EXPECT_EQ(reg.Value(key, "AutoInsertNotification")->bytes, (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(reg.Value("Enum\\SCSI\\X\\1", "Other")->dword, 3u);
  // A name listed as held makes the program's own Acquire of that name report that it already
  // exists.
  EXPECT_EQ(s.machine->guard().Acquire("MyAPP"), GuardResult::kAlreadyExists);
  EXPECT_FALSE(s.machine->restart().RequestReboot());
}

TEST(ScenarioLoad, ComboBDrivesCarryTheFamilyLetterB) {
  Scenario s =
      LoadScenarioJson(json::parse(R"({"drives": [{"letter": "D", "kind": "combo-b"}]})"), "");
  // With no family given, combo-b supplies B0.
  EXPECT_EQ(s.machine->DriveAtLetter('D')->Identity().family, (std::array<char, 2>{'B', '0'}));
}

TEST(ScenarioLoad, MalformedFieldsAreNamed) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Messages are matched as substrings, so an expected text may be only the head of the full
  // message. Two rules follow from the cases. With no platform given, an ASPI address alone is
  // refused while a letter alone loads, so the default is the NT family. Yet [0, 9, 0] reports the
  // range error, so ranges are checked before the platform.
  const Case cases[] = {
      {R"({"drives": [{"letter": "D", "kind": "dvd"}]})", "drives[0].kind: unknown kind 'dvd'"},
      {R"({"platform": "os2"})", "platform: unknown platform 'os2'"},
      {R"({"drives": [{"letter": "D"}, {"letter": "E", "family": "W"}]})",
       "drives[1].family: must be two characters"},
      {R"({"drives": [{"kind": "cd-rw"}]})", "drives[0]: needs exactly one of"},
      {R"({"drives": [{"letter": "D", "aspi": [0, 1, 0]}]})", "drives[0]: needs exactly one of"},
      {R"({"drives": [{"letter": "D", "colour": 1}]})", "drives[0].colour: unknown field"},
      {R"({"drives": [{"letter": "D", "vendor": "TOO LONG VENDOR"}]})",
       "drives[0].vendor: longer than 8"},
      {R"({"drives": [{"aspi": [0, 9, 0]}]})", "drives[0].aspi[1]: 9 is out of range"},
      {R"({"drives": [{"letter": "1"}]})", "drives[0].letter: not a drive letter"},
      {R"({"drives": [{"letter": "D"}, {"letter": "d"}]})", "drives[1].letter: letter used twice"},
      {R"({"drives": [{"letter": "D", "programming_ms": "soon"}]})",
       "drives[0].programming_ms: not a number: 'soon'"},
      {R"({"drives": [{"letter": "D", "faults": [{"opcode": 0}]}]})",
       "drives[0].faults[0].sense: missing"},
      {R"({"drives": [{"letter": "D", "faults": [{"opcode": 0, "action": "explode"}]}]})",
       "drives[0].faults[0].action: unknown action 'explode'"},
      {R"({"drives": [{"letter": "D", "faults": [{"match": "trigger", "sense": [5, 1]}]}]})",
       "drives[0].faults[0].sense: must be [key, asc, ascq]"},
      {R"({"drives": [{"letter": "D", "memory": {"writes": [{"bank": 1, "address": "0xFFFF", "bytes": "01 02"}]}}]})",
       "drives[0].memory.writes[0]: reaches past the end of the bank"},
      {R"({"drives": [{"letter": "D", "medium": "yes"}]})",
       "drives[0].medium: must be true or false"},
      {R"({"answers": ["ok", "maybe"]})", "answers[1]: unknown answer 'maybe'"},
      {R"({"aspi": {"library": "broken"}})", "aspi.library: unknown library state 'broken'"},
      {R"({"keep_awake": "asleep"})", "keep_awake: unknown state 'asleep'"},
      {R"({"registry": [{"key": "A", "values": {"V": [1]}}]})",
       "registry[0].values.V: must be a text"},
      {R"({"slots": {"slot1": "no-such-file.ofs"}})", "slots.slot1: cannot read"},
#ifndef _WIN32  // a character device at a path only Unix has
      {R"({"slots": {"slot1": "/dev/zero"}})",
       "slots.slot1: cannot read '/dev/zero': not a regular file but a character device"},
#endif
      {R"({"slots": {"slot2": "/"}})", "slots.slot2: cannot read '/': not a regular file but a"},
      {R"({"actions": ["start", "push"]})", "actions[1]: unknown action 'push'"},
      {R"({"actions": ["Start"]})", "actions[0]: unknown action 'Start'"},
      {R"({"actions": ["select:"]})", "actions[0]: unknown action 'select:'"},
      {R"({"actions": ["select:1x"]})", "actions[0]: unknown action 'select:1x'"},
      {R"({"actions": ["select:abc"]})", "actions[0]: unknown action 'select:abc'"},
      {R"({"drives": [{"aspi": [0, 1, 0]}]})",
       "drives[0].aspi: an ASPI address places a drive on Windows 95/98/Me"},
      {R"({"platform": "9x", "drives": [{"letter": "D"}]})",
       "drives[0].letter: a drive letter places a drive on the NT family"},
      {R"([1, 2])", "scenario: must be an object"},
  };
  for (const Case& c : cases) {
    try {
      LoadScenarioJson(json::parse(c.json), "");
      // Reached only when loading did not throw.
      ADD_FAILURE() << "no error for " << c.json;
    } catch (const ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << "got: " << e.what() << "\nwanted: " << c.message;
    }
  }
}

TEST(ScenarioLoad, FileErrors) {
  EXPECT_THROW(LoadScenario("/nonexistent/scenario.json"), ScenarioError);
  // The process id keeps concurrent test runs from sharing one folder.
  const fs::path dir = fs::temp_directory_path() / ("omra-sim-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  { std::ofstream(dir / "broken.json") << "{ \"drives\": [ "; }
  try {
    LoadScenario((dir / "broken.json").string());
    ADD_FAILURE() << "broken JSON accepted";
  } catch (const ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find("not valid JSON"), std::string::npos) << e.what();
  }
  fs::remove_all(dir);
}

TEST(ScenarioLoad, SlotFilesRelativeToTheScenario) {
  const fs::path dir = fs::temp_directory_path() / ("omra-sim-slots-" + std::to_string(::getpid()));
  fs::create_directories(dir / "images");
  {
    // Everything is written inside this block, so each stream is closed and flushed before the
    // loads below read the files.
    std::ofstream good(dir / "images" / "a.ofs", std::ios::binary);
    // A file of exactly kImageSize bytes is accepted as a slot, and its bytes come back unchanged.
    const std::string bytes(kImageSize, '\x5A');
    good.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Sixteen bytes, far short of an image, so loading bad.json must fail and name slots.slot1.
    std::ofstream(dir / "images" / "short.ofs", std::ios::binary) << "OMRA FILE SYSTEM";
    // The slot path is resolved against the scenario file's folder, not the working directory.
    std::ofstream(dir / "s.json") << R"({"slots": {"slot2": "images/a.ofs"}})";
    std::ofstream(dir / "bad.json") << R"({"slots": {"slot1": "images/short.ofs"}})";
  }
  Scenario s = LoadScenario((dir / "s.json").string());
  EXPECT_FALSE(s.slot1.has_value());
  ASSERT_TRUE(s.slot2.has_value());
  EXPECT_EQ(s.slot2->size(), kImageSize);
  EXPECT_EQ((*s.slot2)[100], 0x5A);
  try {
    LoadScenario((dir / "bad.json").string());
    ADD_FAILURE() << "short slot accepted";
  } catch (const ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find("slots.slot1"), std::string::npos) << e.what();
  }
  fs::remove_all(dir);
}

TEST(ScenarioLoad, SlotDescribedInTheScenarioIsBuilt) {
  // Bank lengths may be numbers or hex strings. Vendor and revision are not given; the built
  // identity still reads OMRA and 1.10.
  Scenario s = LoadScenarioJson(json::parse(R"({"slots": {"slot1": {
      "product": "DRV-0005P", "family": "WN", "bank_lengths": [8192, "0x1000"]}}})"),
                                "");
  ASSERT_TRUE(s.slot1.has_value());
  ASSERT_EQ(s.slot1->size(), kImageSize);
  TImageInfo info;
  // The built image is scrambled (ScrambleFlag 1), so bank 0 must be recovered with LoadPlainBank0
  // before its identity can be searched.
  LoadImageHeader(s.slot1->data(), info);
  EXPECT_EQ(info.BankCount, 2);
  EXPECT_EQ(info.BankLength[0], 8192);
  EXPECT_EQ(info.BankLength[1], 0x1000);
  EXPECT_EQ(info.ScrambleFlag, 1);
  std::vector<std::uint8_t> bank0(kBankSize);
  LoadPlainBank0(s.slot1->data(), info, bank0.data());
  const TImageIdentity id = ExtractImageIdentity(bank0.data(), bank0.size());
  ASSERT_TRUE(id.Found);
  EXPECT_EQ(id.IdentityString, "OMRA    DRV-0005P       1.10");
  EXPECT_EQ(id.FamilyCode, (std::array<std::uint8_t, 2>{'W', 'N'}));

  // A bank length of 16, an empty list and a one-letter family are each refused.
  for (const char* bad : {R"({"slots": {"slot1": {"bank_lengths": [16]}}})",
                          R"({"slots": {"slot1": {"bank_lengths": []}}})",
                          R"({"slots": {"slot1": {"family": "W"}}})"}) {
    EXPECT_THROW(LoadScenarioJson(json::parse(bad), ""), ScenarioError) << bad;
  }
}

}  // namespace
}  // namespace omra::sim
