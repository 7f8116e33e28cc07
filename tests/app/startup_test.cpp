// The start-up dialogue of the window: confirmation, drive selection, the model caption and the
// important notice.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/sim_form.h"

namespace omra {
namespace {

using test::DriveWith;
using test::MakeImage;
using test::SimForm;

// The exact lines a successful start leaves in the list box; tests compare whole vectors, so any
// extra or missing line fails them. With six entries, the selection AddMessage leaves on the
// newest line is index 5.
const std::vector<std::string> kNotice = {
    "Important Notice: ",
    "1. Before flashing, ensure that there is no media in the drive.",
    "2. Do not restart or shut down your system until it prompts you",
    "    to do so.",
    "    Turning off your system in the midst of flashing will damage",
    "    your drive.",
};

// The confirmation built from the default image's vendor and product fields. Compared with the
// empty-image case further down, the fields sit between one leading space and one trailing space,
// and their padding comes through unchanged.
const char kDemoConfirmation[] =
    "This flash tool only supports\n\n OMRA    DRV-0001P        \n\nDo you want to continue ?";

// Build returns the form before any start-up has run, as the empty lists show. Start, used below,
// also runs the start-up dialogue.
TEST(FormInitialState, ControlsAsLaidOut) {
  SimForm sim;
  TForm1& form = sim.Build();
  EXPECT_FALSE(form.BitBtn1.Visible);
  EXPECT_FALSE(form.SpeedButton1.Visible);
  EXPECT_TRUE(form.BitBtn2.Visible);
  EXPECT_EQ(form.BitBtn1.Caption, "&Open");
  EXPECT_EQ(form.BitBtn2.Caption, "&Start");
  EXPECT_EQ(form.BitBtn3.Caption, "&Exit");
  EXPECT_EQ(form.ProgressBar1.Min, 0);
  EXPECT_EQ(form.ProgressBar1.Max, 100);
  EXPECT_TRUE(form.ListBox1.Items.empty());
  EXPECT_TRUE(form.SelDevice.Items.empty());
  EXPECT_TRUE(form.CanClose());
}

// AddDrive with no arguments gives the drive that matches the demo image, so only D: should reach
// SelDevice. The combo entry and the status panel join vendor, product and revision as the drive
// reports them.
TEST(FormCreate, NormalStartAsksSelectsAndPrintsOnlyTheNotice) {
  SimForm sim;
  sim.AddDrive();  // D: matches the demo image
  sim.AddDrive(DriveWith("OTHERCO ", "CD-RW 52X       ", "2.00", {'Q', '1'}));  // E:
  TForm1& form = sim.Start();

  // Start without scripted answers lets the box's default answer through, and here that default
  // continues the start-up.
  ASSERT_EQ(sim.view.Boxes().size(), 1u);
  const TMessageBox& box = sim.view.Boxes()[0].Box;
  EXPECT_EQ(box.Text, kDemoConfirmation);
  EXPECT_EQ(box.Caption, "WARNING");
  EXPECT_EQ(box.Buttons, MbButtons::kOkCancel);
  EXPECT_EQ(box.Icon, MbIcon::kWarning);

  EXPECT_EQ(sim.Lines(), kNotice);
  // The notice left the selection on its last line, and the start-up did not move it.
  EXPECT_EQ(form.ListBox1.ItemIndex, 5);
  ASSERT_EQ(form.SelDevice.Items, std::vector<std::string>{"OMRA    DRV-0001P        1.00"});
  EXPECT_EQ(form.SelDevice.ItemIndex, 0);
  EXPECT_EQ(form.StatusBar1.Panel0, "OMRA    DRV-0001P        1.00");
  // The caption comes from the image's product field, cut at the first space (see ModelCaption).
  EXPECT_EQ(form.Caption, "DRV-0001P Firmware Updater");
  EXPECT_TRUE(form.BitBtn2.Enabled);
  // CloseOnPaint false means the first paint must leave the window open, as checked after
  // FormPaint below.
  EXPECT_FALSE(form.CloseOnPaint);
  // The scan of the list ended on E:; the selection made D: current again.
  EXPECT_EQ(sim.CurrentRow(), 0);

  form.FormPaint();
  EXPECT_EQ(sim.view.CloseCalls(), 0);
  // Activation clears the list selection but keeps the lines themselves.
  form.FormActivate();
  EXPECT_EQ(form.ListBox1.ItemIndex, -1);
  EXPECT_EQ(sim.Lines(), kNotice);
}

// Cancelling does not close inside start-up. It only sets CloseOnPaint, and Close happens at the
// first paint. No drive is selected, no notice is printed, and the start-up caption stays.
TEST(FormCreate, CancelClosesAtFirstPaintWithoutSelectingOrNotice) {
  SimForm sim;
  sim.AddDrive();
  sim.AddDrive(DriveWith("OTHERCO ", "CD-RW 52X       ", "2.00", {'Q', '1'}));
  TForm1& form = sim.Start({kIdCancel});

  EXPECT_EQ(sim.view.Boxes().size(), 1u);
  EXPECT_TRUE(form.CloseOnPaint);
  EXPECT_TRUE(sim.Lines().empty());
  EXPECT_EQ(form.StatusBar1.Panel0, "");
  EXPECT_EQ(form.Caption, "OMRAFlash V1.10");
  // Without a selection, the current row stays where the drive scan ended.
  EXPECT_EQ(sim.CurrentRow(), 1);  // still the last drive the list examined
  EXPECT_EQ(sim.view.CloseCalls(), 0);
  form.FormPaint();
  EXPECT_EQ(sim.view.CloseCalls(), 1);
}

// The confirmation is still asked first. Only after it does a missing match raise the error box
// and schedule the close.
TEST(FormCreate, NoMatchingDriveAsksThenReportsThenCloses) {
  SimForm sim;
  sim.AddDrive(DriveWith("OTHERCO ", "CD-RW 52X       ", "2.00", {'Q', '1'}));
  TForm1& form = sim.Start();

  ASSERT_EQ(sim.view.Boxes().size(), 2u);
  EXPECT_EQ(sim.view.Boxes()[0].Box.Text, kDemoConfirmation);
  const TMessageBox& error = sim.view.Boxes()[1].Box;
  EXPECT_EQ(error.Text, "Can't find the device to upgrade !!");
  EXPECT_EQ(error.Caption, "ERROR");
  EXPECT_EQ(error.Buttons, MbButtons::kOk);
  EXPECT_EQ(error.Icon, MbIcon::kError);
  EXPECT_TRUE(form.CloseOnPaint);
  EXPECT_TRUE(sim.Lines().empty());
  form.FormPaint();
  EXPECT_EQ(sim.view.CloseCalls(), 1);
}

// kIdNone stands for a box that could not be shown, and the start-up goes on as if confirmed. The
// list is empty, so Start is disabled, yet the caption and the notice still appear.
TEST(FormCreate, BoxesThatCannotBeShownGoOnWithAnEmptyList) {
  SimForm sim;
  sim.view.SetDefaultAnswer(kIdNone);
  TForm1& form = sim.Start();

  EXPECT_EQ(sim.view.Boxes().size(), 2u);
  EXPECT_FALSE(form.CloseOnPaint);
  EXPECT_EQ(form.StatusBar1.Panel0, "");
  EXPECT_FALSE(form.BitBtn2.Enabled);
  EXPECT_EQ(form.Caption, "DRV-0001P Firmware Updater");
  EXPECT_EQ(sim.Lines(), kNotice);
}

// SetSlots({}, {}) leaves no image, so Edit1 is empty and the confirmation shrinks to two spaces.
// The default drive then matches nothing, which ends in the error box.
TEST(FormCreate, NoImageNamesNothingInTheConfirmation) {
  SimForm sim;
  sim.SetSlots({}, {});
  sim.AddDrive();
  TForm1& form = sim.Start();

  EXPECT_EQ(form.Edit1.Text, "");
  ASSERT_EQ(sim.view.Boxes().size(), 2u);
  EXPECT_EQ(sim.view.Boxes()[0].Box.Text,
            "This flash tool only supports\n\n  \n\nDo you want to continue ?");
  EXPECT_EQ(sim.view.Boxes()[1].Box.Text, "Can't find the device to upgrade !!");
  EXPECT_TRUE(form.CloseOnPaint);
}

// name becomes the test-name suffix through the lambda of the instantiation. product is used for
// both the image and the drive, so exactly one drive matches.
struct CaptionCase {
  const char* name;
  const char* product;
  const char* caption;
};

class ModelCaption : public ::testing::TestWithParam<CaptionCase> {};

// Worked cases: "DRV 0001P       " gives "DRV", a leading space gives an empty prefix, and sixteen
// characters with no space give the whole field.
TEST_P(ModelCaption, ProductFieldUpToTheFirstSpace) {
  const CaptionCase& c = GetParam();
  SimForm sim;
  sim.SetSlots(MakeImage("OMRA    ", c.product, "1.10", {'W', '0'}));
  sim.AddDrive(DriveWith("OMRA    ", c.product, "1.00"));
  TForm1& form = sim.Start();
  ASSERT_EQ(form.SelDevice.Items.size(), 1u);
  EXPECT_EQ(form.Caption, c.caption);
}

INSTANTIATE_TEST_SUITE_P(
    Products, ModelCaption,
    ::testing::Values(CaptionCase{"SpacePadded", "DRV-0001P       ", "DRV-0001P Firmware Updater"},
                      CaptionCase{"WholeField", "ABCDEFGHIJKLMNOP",
                                  "ABCDEFGHIJKLMNOP Firmware Updater"},
                      CaptionCase{"LeadingSpace", " DRV-0001P      ", " Firmware Updater"},
                      CaptionCase{"SpaceInside", "DRV 0001P       ", "DRV Firmware Updater"}),
    [](const ::testing::TestParamInfo<CaptionCase>& p) { return std::string(p.param.name); });

// Rows 1 and 2 match and row 0 does not, so ComboToDevice maps combo entries 0 and 1 to device
// rows 1 and 2.
TEST(FormHandlers, SelectingTheSecondDriveMakesItsRowCurrent) {
  SimForm sim;
  sim.AddDrive(DriveWith("OTHERCO ", "CD-RW 52X       ", "2.00", {'Q', '1'}));  // row 0
  sim.AddDrive(DriveWith("OMRA    ", "DRV-0001P       ", "1.00"));              // row 1
  sim.AddDrive(DriveWith("OMRA    ", "DRV-0001P       ", "1.05"));              // row 2
  TForm1& form = sim.Start();
  ASSERT_EQ(form.SelDevice.Items.size(), 2u);
  EXPECT_EQ(form.Updater().ComboToDevice[0], 1);
  EXPECT_EQ(form.Updater().ComboToDevice[1], 2);
  EXPECT_EQ(sim.CurrentRow(), 1);

  // The test sets ItemIndex and then calls the change handler itself. The handler makes the mapped
  // row current and shows that drive's identity.
  form.SelDevice.ItemIndex = 1;
  form.SelDeviceChange();
  EXPECT_EQ(sim.CurrentRow(), 2);
  EXPECT_EQ(form.StatusBar1.Panel0, "OMRA    DRV-0001P        1.05");
}

// kIdNone leaves the combo empty. Index 0 is then out of range, and the handler leaves the status
// panel untouched.
TEST(FormHandlers, SelectionWithAnEmptyListDoesNothing) {
  SimForm sim;
  sim.view.SetDefaultAnswer(kIdNone);
  TForm1& form = sim.Start();
  form.SelDevice.ItemIndex = 0;
  form.SelDeviceChange();
  EXPECT_EQ(form.StatusBar1.Panel0, "");
}

// A double-click puts back the start-up caption, and a second double-click changes nothing.
TEST(FormHandlers, StatusBarDoubleClickRestoresTheStartupCaption) {
  SimForm sim;
  sim.AddDrive();
  TForm1& form = sim.Start();
  ASSERT_EQ(form.Caption, "DRV-0001P Firmware Updater");
  form.StatusBar1DblClick();
  EXPECT_EQ(form.Caption, "OMRAFlash V1.10");
  form.StatusBar1DblClick();
  EXPECT_EQ(form.Caption, "OMRAFlash V1.10");
}

TEST(FormHandlers, EjectSendsStartStopUnitToTheCurrentDrive) {
  SimForm sim;
  sim.AddDrive();
  TForm1& form = sim.Start();
  // Counting against the count before the click keeps the check independent of whatever the
  // start-up sent.
  const std::size_t before = sim.machine.trace().Count(0x1B);
  form.SpeedButton1Click();
  ASSERT_EQ(sim.machine.trace().Count(0x1B), before + 1);
  const auto& last = sim.machine.trace().Entries().back();
  EXPECT_EQ(last.cdb[4] & 0x03, 0x02);  // LoEj without Start: open the tray
  // D: is current because start-up selected the only matching drive.
  EXPECT_EQ(last.device, "D:");
}

TEST(FormHandlers, ExitClosesTheWindow) {
  SimForm sim;
  sim.AddDrive();
  TForm1& form = sim.Start();
  form.BitBtn3Click();
  EXPECT_EQ(sim.view.CloseCalls(), 1);
}

// Empty strings are appended like any other line. Each append repaints the list once and selects
// the new line. This holds again after activation cleared the selection.
TEST(Messages, AddMessageAppendsRepaintsAndSelectsTheNewLine) {
  SimForm sim;
  TForm1& form = sim.Build();
  form.AddMessage("first");
  form.AddMessage("");
  EXPECT_EQ(form.ListBox1.Items, (std::vector<std::string>{"first", ""}));
  EXPECT_EQ(form.ListBox1.ItemIndex, 1);
  EXPECT_EQ(sim.view.RepaintCount(ControlId::kListBox1), 2);
  form.FormActivate();
  EXPECT_EQ(form.ListBox1.ItemIndex, -1);
  form.AddMessage("again");
  EXPECT_EQ(form.ListBox1.ItemIndex, 2);
}

// %x prints 0x0A as "a". The 300-character argument is cut to 99 characters in the list.
TEST(Messages, FormattedMessagesAreBoundedToTheBuffer) {
  SimForm sim;
  TForm1& form = sim.Build();
  form.AddMessageF("Err:%x %s", 0x0Au, "x");
  const std::string long_text(300, 'a');
  form.AddMessageF("%s", long_text.c_str());
  EXPECT_EQ(form.ListBox1.Items[0], "Err:a x");
  EXPECT_EQ(form.ListBox1.Items[1], std::string(99, 'a'));
}

// Each setter changes the control and also reports the change to the view, once per call.
TEST(Messages, ProgressAndControlChangesReachTheView) {
  SimForm sim;
  TForm1& form = sim.Build();
  form.SetProgress(100);
  EXPECT_EQ(form.ProgressBar1.Position, 100);
  EXPECT_EQ(sim.view.ControlChangedCount(ControlId::kProgressBar1), 1);
  form.SetProgressRange(0, 65533);
  EXPECT_EQ(form.ProgressBar1.Max, 65533);
  form.SetEnabled(ControlId::kBitBtn3, false);
  EXPECT_FALSE(form.BitBtn3.Enabled);
  EXPECT_EQ(sim.view.ControlChangedCount(ControlId::kBitBtn3), 1);
}

}  // namespace
}  // namespace omra
