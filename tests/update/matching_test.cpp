// Which drives are listed for an image, and the checks and probes run before a flash.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "sim/drive_config.h"
#include "tests/support/sim_form.h"

namespace omra {
namespace {

using test::DriveWith;
using test::MakeImage;
using test::SimForm;

const sim::DriveConfig kForeign = DriveWith("OTHERCO ", "CD-RW 52X       ", "2.00", {'Q', '1'});

// A drive whose revision is lower than the image's is still listed, so matching ignores the
// revision. The row shows the drive's own revision after the padded product and a space, while
// Edit1 joins the image's vendor, product and revision ("1.10") with no separator.
TEST(ListMatchingDrives, RevisionIsNotComparedAndTheDrivesOwnIsShown) {
  SimForm sim;  // image revision 1.10
  sim.AddDrive(DriveWith("OMRA    ", "DRV-0001P       ", "0.99"));
  TForm1& form = sim.Build();
  form.Updater().ListMatchingDrives();
  EXPECT_EQ(form.SelDevice.Items, std::vector<std::string>{"OMRA    DRV-0001P        0.99"});
  EXPECT_EQ(form.Edit1.Text, "OMRA    DRV-0001P       1.10");
}

// The first and third drives read the same vendor, product and revision. Only the family code (W1
// against W0) keeps the first one out, and the foreign drive sits between them.
TEST(ListMatchingDrives, SameTextButOtherFamilyIsNotListed) {
  SimForm sim;
  sim.AddDrive(DriveWith("OMRA    ", "DRV-0001P       ", "1.00", {'W', '1'}));
  sim.AddDrive(kForeign);
  sim.AddDrive(DriveWith("OMRA    ", "DRV-0001P       ", "1.00", {'W', '0'}));
  TForm1& form = sim.Build();
  form.Updater().ListMatchingDrives();
  ASSERT_EQ(form.SelDevice.Items.size(), 1u);
  // ComboToDevice maps a list position to the row the drive had in the scan. Rows are 0 for the W1
  // drive, 1 for the foreign one and 2 for the W0 drive, so the only entry is 2.
  EXPECT_EQ(form.Updater().ComboToDevice[0], 2);
  // The current drive is the last row examined.
  EXPECT_EQ(sim.CurrentRow(), 2);
}

// Slot 1 holds a DRV-0003P image of family W3, which matches neither drive. The second slot is
// therefore tried, and the current image, Edit1 and the family code all follow slot 2.
TEST(ListMatchingDrives, SecondSlotIsTriedOnlyWhenTheFirstListsNothing) {
  SimForm sim;
  sim.SetSlots(MakeImage("OMRA    ", "DRV-0003P       ", "2.00", {'W', '3'}),
               MakeImage("OMRA    ", "DRV-0002P       ", "1.20", {'W', '2'}));
  sim.AddDrive(kForeign);
  sim.AddDrive(DriveWith("OMRA    ", "DRV-0002P       ", "1.00", {'W', '2'}));
  TForm1& form = sim.Build();
  form.Updater().ListMatchingDrives();
  ASSERT_EQ(form.SelDevice.Items, std::vector<std::string>{"OMRA    DRV-0002P        1.00"});
  EXPECT_EQ(form.Updater().ComboToDevice[0], 1);
  EXPECT_EQ(form.Updater().CurrentImage, sim.image_slots.Slot2);
  EXPECT_EQ(form.Edit1.Text, "OMRA    DRV-0002P       1.20");
  EXPECT_EQ(form.Updater().ImageFamilyCode, (std::array<std::uint8_t, 2>{'W', '2'}));
}

// When both slots would match, slot 1 is kept. When neither matches, the current image is left at
// slot 2, the last one tried, and the list stays empty.
TEST(ListMatchingDrives, FirstSlotThatListsWinsAndNeitherLeavesTheLastSlotTried) {
  {
    SimForm sim;
    sim.SetSlots(MakeImage("OMRA    ", "DRV-0001P       ", "1.10", {'W', '0'}),
                 MakeImage("OMRA    ", "DRV-0001P       ", "1.20", {'W', '0'}));
    sim.AddDrive();
    TForm1& form = sim.Build();
    form.Updater().ListMatchingDrives();
    EXPECT_EQ(form.SelDevice.Items.size(), 1u);
    EXPECT_EQ(form.Updater().CurrentImage, sim.image_slots.Slot1);
  }
  {
    SimForm sim;
    sim.SetSlots(MakeImage("OMRA    ", "DRV-0003P       ", "2.00", {'W', '3'}),
                 MakeImage("OMRA    ", "DRV-0002P       ", "1.20", {'W', '2'}));
    sim.AddDrive(kForeign);
    TForm1& form = sim.Build();
    form.Updater().ListMatchingDrives();
    EXPECT_TRUE(form.SelDevice.Items.empty());
    EXPECT_EQ(form.Updater().CurrentImage, sim.image_slots.Slot2);
  }
}

TEST(ListMatchingDrives, MoreThanTenMatchesListsTheFirstTen) {
  // Revisions cycle through 1.00 to 1.09 and then repeat 1.00 and 1.01. The duplicate texts are
  // still counted as separate drives.
  SimForm sim(/*nt_family=*/false);  // the ASPI scan sees up to twenty drives
  sim.AddDrive(kForeign);
  for (int i = 0; i < 12; ++i) {
    sim.AddDrive(DriveWith("OMRA    ", "DRV-0001P       ", "1.0" + std::to_string(i % 10)));
  }
  TForm1& form = sim.Build();
  // One foreign drive plus twelve matching ones gives 13 scanned rows.
  ASSERT_EQ(sim.atapi->DriveCount, 13);
  form.Updater().ListMatchingDrives();
  ASSERT_EQ(form.SelDevice.Items.size(), 10u);
  // The ten listed entries are rows 1 to 10, the first ten matches in scan order, each offset by
  // one because the foreign drive is row 0.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(form.Updater().ComboToDevice[static_cast<std::size_t>(i)], i + 1);
}

// ---------------------------------------------------------------------------------------------

struct FamilyCase {
  // Name of the test case as gtest prints it.
  const char* name;
  sim::DriveConfig drive;
  // What CheckSupportedDrive should return for this drive against a W0 image.
  bool supported;
  // The single line the log should hold afterwards.
  const char* message;  // nullptr: none
};

class SupportedDrive : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(SupportedDrive, AcceptsOrReportsWhy) {
  const FamilyCase& c = GetParam();
  SimForm sim;
  sim.AddDrive(c.drive);
  TForm1& form = sim.Build();
  // The image side is set by hand, with family W0 and the identity text in Edit1, so only the
  // drive differs between cases. On W0 the product text decides the outcome, and other families go
  // by the family code.
  form.Updater().ImageFamilyCode = {'W', '0'};
  form.SetEdit1("OMRA    DRV-0001P       1.10");
  EXPECT_EQ(form.Updater().CheckSupportedDrive(), c.supported);
  if (c.message == nullptr) {
    EXPECT_TRUE(sim.Lines().empty());
  } else {
    EXPECT_EQ(sim.Lines(), std::vector<std::string>{c.message});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Families, SupportedDrive,
    ::testing::Values(
        FamilyCase{"W0OnTheList", DriveWith("OMRA    ", "DRV-0006PX      ", "1.00"), true, nullptr},
        FamilyCase{"W0NotOnTheList", DriveWith("OMRA    ", "DRV-0009P       ", "1.00"), false,
                   "Err: Cannot update this device use this update file!!"},
        FamilyCase{"OtherFamilyMismatch",
                   DriveWith("OMRA    ", "DRV-0001P       ", "1.00", {'B', '2'}), false,
                   "Err:The firmware is not support this device!!(4)"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Drive and image both have family B2, so CheckSupportedDrive passes without any product check.
TEST(CheckFamily, ComparesTheFamilyCodeAndReportsOnlyWhenAsked) {
  SimForm sim;
  sim.AddDrive(DriveWith("OMRA    ", "DRV-0001P       ", "1.00", {'B', '2'}));
  TForm1& form = sim.Build();
  form.Updater().ImageFamilyCode = {'B', '2'};
  EXPECT_TRUE(form.Updater().CheckSupportedDrive());  // not W0: the family code decides
  form.Updater().ImageFamilyCode = {'B', '3'};
  // With a mismatch, CheckFamily(false) only returns false. CheckFamily(true) also writes the
  // "(4)" error line.
  EXPECT_FALSE(form.Updater().CheckFamily(false));
  EXPECT_TRUE(sim.Lines().empty());
  EXPECT_FALSE(form.Updater().CheckFamily(true));
  EXPECT_EQ(sim.Lines(),
            std::vector<std::string>{"Err:The firmware is not support this device!!(4)"});
}

// The drive answers command 12h with check condition and invalid-field sense. Its family then
// reads as {0, 0}, which matches an all-zero image family and fails against W0.
TEST(CheckFamily, ADriveThatDoesNotAnswerReadsAsFamilyZero) {
  SimForm sim;
  sim::DriveConfig drive;
  drive.faults.push_back(sim::Fault::CheckCondition(0x12, sim::kSenseInvalidField, 0));
  sim.AddDrive(drive);
  TForm1& form = sim.Build();
  form.Updater().ImageFamilyCode = {0, 0};
  EXPECT_TRUE(form.Updater().CheckFamily(false));
  form.Updater().ImageFamilyCode = {'W', '0'};
  EXPECT_FALSE(form.Updater().CheckFamily(false));
}

TEST(CheckIdentity, ComparesVendorAndProductOfTheSelectedRow) {
  SimForm sim;
  sim.AddDrive(DriveWith("OMRA    ", "DRV-0001P       ", "1.00"));
  sim.AddDrive(DriveWith("OMRA    ", "DRV-0002P       ", "1.00"));
  TForm1& form = sim.Build();
  // The revision in Edit1 (9.99) differs from both drives, yet row 0 passes. Only vendor and
  // product of the selected row's drive are compared, and row 1 fails with "(3)".
  form.SetEdit1("OMRA    DRV-0001P       9.99");
  form.SelDevice.Items = {"a", "b"};
  form.Updater().ComboToDevice = {0, 1};
  form.SelDevice.ItemIndex = 0;
  EXPECT_TRUE(form.Updater().CheckIdentity());
  EXPECT_TRUE(sim.Lines().empty());
  form.SelDevice.ItemIndex = 1;
  EXPECT_FALSE(form.Updater().CheckIdentity());
  EXPECT_EQ(sim.Lines(),
            std::vector<std::string>{"The Firmware doesn't support this device !!(3)"});
}

// The product field of the row must begin with DRV-0004P. "DRV-0004PX" sets the flag, while
// "DRV-0004 P" and DRV-0001P do not.
TEST(DetectSpecialModel, ProductFieldStartingWithTheModelSetsTheFlagForGood) {
  SimForm sim;
  TForm1& form = sim.Build();
  form.SelDevice.Items = {"OMRA    DRV-0001P        1.00", "OMRA    DRV-0004PX       1.00",
                          "OMRA    DRV-0004 P       1.00"};
  for (int index : {0, 2}) {
    form.SelDevice.ItemIndex = index;
    form.Updater().DetectSpecialModel();
    EXPECT_FALSE(form.Updater().SpecialModel) << index;
  }
  form.SelDevice.ItemIndex = 1;
  form.Updater().DetectSpecialModel();
  EXPECT_TRUE(form.Updater().SpecialModel);
  form.SelDevice.ItemIndex = 0;
  form.Updater().DetectSpecialModel();
  // Selecting a plain model again after the flag was set leaves it true.
  EXPECT_TRUE(form.Updater().SpecialModel);  // never cleared
}

// ---------------------------------------------------------------------------------------------

// The probe flags the update should set; none by default.
struct ProbeCase {
  const char* name = "";
  sim::DriveKind kind = sim::DriveKind::kCdRw;
  std::array<char, 2> family = {'W', '0'};
  bool dvd_rom = false;
  // Expected only when the kind is ComboB and the family letter is B, as ComboWithoutB (family C1)
  // shows.
  bool combo_b = false;
  // Expected for a DVD writer whatever its family letter, including B.
  bool dvd_writer = false;
};

class Probes : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probes, CapabilityBitsAndFamilyLetter) {
  const ProbeCase& c = GetParam();
  SimForm sim;
  sim::DriveConfig drive = DriveWith("OMRA    ", "DRV-0001P       ", "1.00", c.family);
  drive.kind = c.kind;
  sim.AddDrive(drive);
  TForm1& form = sim.Build();
  // Each probe is asked on its own, and at most one of them should answer true for any case below.
  EXPECT_EQ(form.Updater().ProbeDvdRom(), c.dvd_rom);
  EXPECT_EQ(form.Updater().ProbeComboB(), c.combo_b);
  EXPECT_EQ(form.Updater().ProbeDvdWriter(), c.dvd_writer);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Probes,
    ::testing::Values(
        ProbeCase{.name = "CdRw", .kind = sim::DriveKind::kCdRw, .family = {'W', '0'}},
        ProbeCase{.name = "DvdRom",
                  .kind = sim::DriveKind::kDvdRom,
                  .family = {'D', '1'},
                  .dvd_rom = true},
        ProbeCase{.name = "ComboA", .kind = sim::DriveKind::kComboA, .family = {'C', '1'}},
        ProbeCase{.name = "ComboB",
                  .kind = sim::DriveKind::kComboB,
                  .family = {'B', '1'},
                  .combo_b = true},
        ProbeCase{.name = "ComboWithoutB", .kind = sim::DriveKind::kComboB, .family = {'C', '1'}},
        ProbeCase{.name = "DvdWriter",
                  .kind = sim::DriveKind::kDvdWriter,
                  .family = {'X', '1'},
                  .dvd_writer = true},
        ProbeCase{.name = "DvdWriterFamilyB",
                  .kind = sim::DriveKind::kDvdWriter,
                  .family = {'B', '1'},
                  .dvd_writer = true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Probes, ADriveWithoutCapabilitiesIsNoKind) {
  SimForm sim;
  sim::DriveConfig drive;
  drive.kind = sim::DriveKind::kDvdWriter;
  // The 5Ah request for page 2Ah fails with invalid-field sense. With no capability bits read, all
  // three probes return false, even for a DVD writer.
  sim::Fault fault = sim::Fault::CheckCondition(0x5A, sim::kSenseInvalidField, 0);
  fault.page = 0x2A;
  drive.faults.push_back(fault);
  sim.AddDrive(drive);
  TForm1& form = sim.Build();
  EXPECT_FALSE(form.Updater().ProbeDvdRom());
  EXPECT_FALSE(form.Updater().ProbeComboB());
  EXPECT_FALSE(form.Updater().ProbeDvdWriter());
}

struct LateCase {
  std::array<char, 2> family;
  bool late;
};

class LateWFamily : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateWFamily, RangeMToZAfterW) {
  const LateCase& c = GetParam();
  SimForm sim;
  sim.AddDrive(DriveWith("OMRA    ", "DRV-0001P       ", "1.00", c.family));
  TForm1& form = sim.Build();
  // Preset to the opposite of the expected answer, so a probe that kept the old value would fail.
  form.Updater().LateWFamily = !c.late;  // computed afresh each time
  form.Updater().ProbeLateWFamily();
  EXPECT_EQ(form.Updater().LateWFamily, c.late);
}

// Only a second letter from M to Z after W counts. L, 0 and '[' (one past Z) do not, and neither
// does V followed by M.
INSTANTIATE_TEST_SUITE_P(Letters, LateWFamily,
                         ::testing::Values(LateCase{{'W', 'M'}, true}, LateCase{{'W', 'Z'}, true},
                                           LateCase{{'W', 'P'}, true}, LateCase{{'W', 'L'}, false},
                                           LateCase{{'W', '0'}, false}, LateCase{{'W', '['}, false},
                                           LateCase{{'V', 'M'}, false}),
                         [](const ::testing::TestParamInfo<LateCase>& p) {
                           // The family code as it reads, a character that is not a letter or
                           // digit by its code ("W5B" for "W[").
                           std::string name;
                           // Test names must be alphanumeric. Any other character becomes two hex
                           // digits of its code, so '[' (5Bh) gives "5B".
                           for (const char c : p.param.family) {
                             if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                               name += c;
                             } else {
                               constexpr char kHex[] = "0123456789ABCDEF";
                               name += kHex[(c >> 4) & 0xF];
                               name += kHex[c & 0xF];
                             }
                           }
                           return name;
                         });

// ---------------------------------------------------------------------------------------------

enum class Fw { kNone, kOdd, kDesign };

struct DesignCase {
  const char* name;
  // Whether the image carries the design marker; ListMatchingDrives copies this into DesignImage.
  bool image_marker;
  // Which marker, if any, is placed in the drive's firmware, and where.
  Fw firmware;
  // The check passes only when marker presence agrees on both sides. Either firmware marker kind
  // counts as present.
  bool pass;
};

class DesignMatch : public ::testing::TestWithParam<DesignCase> {};

TEST_P(DesignMatch, MarkerPresenceMustAgree) {
  const DesignCase& c = GetParam();
  SimForm sim;
  sim.SetSlots(MakeImage("OMRA    ", "DRV-0004P       ", "1.10", {'W', '0'}, c.image_marker));
  sim::DriveConfig drive = DriveWith("OMRA    ", "DRV-0004P       ", "1.00");
  // The offsets chosen, 1234h and 8000h, become the end positions the progress assertions expect.
  if (c.firmware == Fw::kOdd) drive.PlaceFirmwareMarker(sim::FirmwareMarker::kOdd, 0x1234);
  if (c.firmware == Fw::kDesign) drive.PlaceFirmwareMarker(sim::FirmwareMarker::kDesign, 0x8000);
  sim.AddDrive(drive);
  TForm1& form = sim.Build();
  form.Updater().ListMatchingDrives();
  ASSERT_EQ(form.Updater().DesignImage, c.image_marker);

  EXPECT_EQ(form.Updater().CheckDesignMatch(), c.pass);
  if (c.pass) {
    EXPECT_TRUE(sim.Lines().empty());
  } else {
    EXPECT_EQ(sim.Lines(), std::vector<std::string>{"This firmware doesn't support !!(10)"});
  }
  // The scan drives the progress bar over 0 to 65533 and stops at the first marker found. With no
  // marker it runs to the end, and ProcessMessages is called once per position. Example: an odd
  // marker at 1234h (4660) leaves Position 4660 after 4661 calls.
  EXPECT_EQ(form.ProgressBar1.Min, 0);
  EXPECT_EQ(form.ProgressBar1.Max, 65533);
  const int end = c.firmware == Fw::kOdd ? 0x1234 : c.firmware == Fw::kDesign ? 0x8000 : 65533;
  EXPECT_EQ(form.ProgressBar1.Position, end);
  EXPECT_EQ(sim.view.ProcessMessagesCount(), end + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DesignMatch,
    ::testing::Values(DesignCase{"DesignImageOddFirmware", true, Fw::kOdd, true},
                      DesignCase{"DesignImageDesignFirmware", true, Fw::kDesign, true},
                      DesignCase{"DesignImagePlainFirmware", true, Fw::kNone, false},
                      DesignCase{"PlainImagePlainFirmware", false, Fw::kNone, true},
                      DesignCase{"PlainImageOddFirmware", false, Fw::kOdd, false},
                      DesignCase{"PlainImageDesignFirmware", false, Fw::kDesign, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A plain image with a marker cut off by the end of the read counts as plain firmware, so the
// check passes.
TEST(DesignMatch, MarkerCutByTheEndOfTheReadDoesNotCount) {
  SimForm sim;
  sim.SetSlots(MakeImage("OMRA    ", "DRV-0004P       ", "1.10", {'W', '0'}, false));
  sim::DriveConfig drive = DriveWith("OMRA    ", "DRV-0004P       ", "1.00");
  // The last position scanned is 65,533; the marker would need 22 bytes from there and the
  // read brings 65,534.
  drive.PlaceFirmwareMarker(sim::FirmwareMarker::kOdd, 65533);
  sim.AddDrive(drive);
  TForm1& form = sim.Build();
  form.Updater().ListMatchingDrives();
  EXPECT_TRUE(form.Updater().CheckDesignMatch());
}

// The firmware read, page 33h, fails, and the scan then finds no marker in the zeroed buffer. The
// result therefore depends only on the image, passing for a plain image and failing for a design
// image.
TEST(DesignMatch, FailedFirmwareReadScansZeros) {
  for (bool image_marker : {false, true}) {
    SimForm sim;
    sim.SetSlots(MakeImage("OMRA    ", "DRV-0004P       ", "1.10", {'W', '0'}, image_marker));
    sim::DriveConfig drive = DriveWith("OMRA    ", "DRV-0004P       ", "1.00");
    drive.PlaceFirmwareMarker(sim::FirmwareMarker::kOdd, 0x10);
    sim::Fault fault = sim::Fault::CheckCondition(0x5A, sim::kSenseInvalidField, 0);
    fault.page = 0x33;
    drive.faults.push_back(fault);
    sim.AddDrive(drive);
    TForm1& form = sim.Build();
    form.Updater().ListMatchingDrives();
    EXPECT_EQ(form.Updater().CheckDesignMatch(), !image_marker) << image_marker;
  }
}

}  // namespace
}  // namespace omra
