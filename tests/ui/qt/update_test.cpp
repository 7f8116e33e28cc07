// The desktop view through whole runs: the message boxes, an update clicked through on a
// simulated drive, the close box during and after it, and the program on a scenario.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <sstream>

#include "programs/sim_program.h"
#include "tests/ui/qt/qt_rig.h"

namespace omra::qt::test {
namespace {

// Looks in the model's list (TForm1::ListBox1.Items), not in the Qt widget, and matches whole
// lines only, so a line that merely contains the text does not count.
bool HasLine(const TForm1& form, const std::string& line) {
  const auto& items = form.ListBox1.Items;
  return std::find(items.begin(), items.end(), line) != items.end();
}

// --- boxes --------------------------------------------------------------------------------

TEST(QtBoxes, ConfirmationNamesTheImageInUse) {
  QtRig rig;
  rig.machine.AddDriveAtLetter('D', DemoDrive());
  // Start runs FormCreate, which asks the confirmation; with `presses` empty the rig presses OK,
  // so this single box is the only one seen and the start goes on.
  rig.Start();
  ASSERT_EQ(rig.boxes.size(), 1u);
  const SeenBox& box = rig.boxes[0];
  EXPECT_EQ(box.caption, "WARNING");
  EXPECT_EQ(
      box.text,
      "This flash tool only supports\n\n OMRA    DRV-0001P        \n\nDo you want to continue ?");
  EXPECT_EQ(box.icon, QMessageBox::Warning);
  EXPECT_EQ(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
  // This box has no owner and no stay-on-top flag; the reboot offer checked later differs in the
  // second of these.
  EXPECT_FALSE(box.has_parent);
  EXPECT_FALSE(box.flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(box.answer, kIdOk);
}

TEST(QtBoxes, KeysAnswerAsThePlatformBoxDoes) {
  struct KeyCase {
    MbButtons buttons;
    Qt::Key key;
    int answer;
  };
  // Escape on an OK-only box still answers OK, while on an OK/Cancel box it answers Cancel; Return
  // presses OK in both.
  const KeyCase cases[] = {
      {MbButtons::kOk, Qt::Key_Escape, kIdOk},  // every way out of an OK box is OK
      {MbButtons::kOk, Qt::Key_Return, kIdOk},
      {MbButtons::kOkCancel, Qt::Key_Escape, kIdCancel},
      {MbButtons::kOkCancel, Qt::Key_Return, kIdOk},
  };
  for (const KeyCase& c : cases) {
    // The key's number names the failing case, since the same model text is used for all four.
    SCOPED_TRACE(static_cast<int>(c.key));
    TMessageBox model;
    model.Text = "Reboot this computer right now ?";
    model.Caption = "Warning";
    model.Buttons = c.buttons;
    const auto box = MakeMessageBox(model);
    // The box is shown so that the key click reaches it, and hidden again before the next case
    // builds its own box.
    box->show();
    QTest::keyClick(box.get(), c.key);
    EXPECT_EQ(BoxResult(*box), c.answer);
    box->hide();
  }
}

TEST(QtBoxes, SystemModalBoxStaysOnTopWithoutOwner) {
  TMessageBox model;
  model.Text =
      "The OS will be Rebooted.\n after restart finish, Don't forget to execute this "
      "update tool again!! ";
  model.Caption = "Warning";
  model.Buttons = MbButtons::kOkCancel;
  model.SystemModal = true;
  const auto box = MakeMessageBox(model);
  EXPECT_EQ(box->parent(), nullptr);
  EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
  // Shown as given, final space included; texts are never read as markup.
  EXPECT_EQ(box->text().toStdString(), model.Text);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  // A box no one has pressed gives kIdNone, the same value the answerer test below relies on.
  EXPECT_EQ(BoxResult(*box), kIdNone);  // nothing pressed
}

TEST(QtBoxes, ShowMessageAndErrorDisplayCarryTheApplicationTitle) {
  QtView view;
  std::vector<std::pair<QString, QMessageBox::Icon>> seen;
  // Records each box's title and icon, then presses OK to end it; ShowMessage is expected to give
  // no icon and ShowErrorBox the critical one, both with the title set beforehand.
  view.SetBoxAnswerer([&seen](QMessageBox& box) {
    seen.emplace_back(box.windowTitle(), box.icon());
    box.button(QMessageBox::Ok)->click();
  });
  view.SetApplicationTitle("OMRAFlash");
  view.ShowMessage("WNASPI32.DLL not found");
  view.ShowErrorBox("something escaped");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(QString("OMRAFlash"), QMessageBox::NoIcon));
  EXPECT_EQ(seen[1], std::make_pair(QString("OMRAFlash"), QMessageBox::Critical));
}

TEST(QtBoxes, ScriptedAnswersAreGivenWithoutABox) {
  QtViewOptions options;
  // The first scripted Cancel answers the OK/Cancel box; the second meets an OK-only box and
  // becomes OK; the third call finds the script used up, so a real box goes to the answerer, which
  // presses nothing.
  options.script.answers = {kIdCancel, kIdCancel};
  int shown = 0;
  options.box_answerer = [&shown](QMessageBox&) { ++shown; };
  QtView view(options);
  TMessageBox ok_cancel;
  ok_cancel.Buttons = MbButtons::kOkCancel;
  TMessageBox ok_only;
  EXPECT_EQ(view.ShowMessageBox(ok_cancel), kIdCancel);
  EXPECT_EQ(view.ShowMessageBox(ok_only), kIdOk);  // a box without Cancel has only its OK
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(view.ShowMessageBox(ok_only), kIdNone);  // the answerer pressed nothing
  EXPECT_EQ(shown, 1);
}

TEST(QtBoxes, CancelAtStartUpClosesTheWindowAtItsFirstPaint) {
  QtRig rig;
  rig.machine.AddDriveAtLetter('D', DemoDrive());
  // Cancel on the confirmation leaves the list empty and marks the form to close at its first
  // paint instead of closing inside FormCreate.
  rig.presses = {QMessageBox::Cancel};
  TForm1& form = rig.Start();
  EXPECT_TRUE(form.CloseOnPaint);
  EXPECT_TRUE(form.ListBox1.Items.empty());
  // The close happens only once the loop paints the window, so Closed() is checked after the loop
  // returns.
  rig.view.RunEventLoop();  // returns once the window has closed
  EXPECT_TRUE(rig.view.Closed());
  EXPECT_FALSE(rig.Window().isVisible());
}

// --- the update ---------------------------------------------------------------------------

TEST(QtUpdate, StartClickedThroughToTheRestartOffer) {
  QtRig rig;
  TForm1& form = rig.StartShownWithDemoDrive();
  FormWindow& w = rig.Window();

  // The lines are checked right after the click, so the click returns only after the update has
  // reached its end.
  QTest::mouseClick(w.BitBtn2, Qt::LeftButton);

  EXPECT_TRUE(HasLine(form, "Flash Complete!!"));
  EXPECT_TRUE(HasLine(form, "Firmware Verify ok!!"));
  // The confirmation at start, then the reboot offer; OK on the latter makes the single reboot
  // request checked below.
  ASSERT_EQ(rig.boxes.size(), 2u);
  const SeenBox& reboot = rig.boxes[1];
  EXPECT_EQ(reboot.caption, "Warning");
  EXPECT_EQ(reboot.text, "Reboot this computer right now ?");
  EXPECT_EQ(reboot.buttons, QMessageBox::Ok);
  EXPECT_EQ(reboot.icon, QMessageBox::Warning);
  EXPECT_TRUE(reboot.flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(reboot.has_parent);
  EXPECT_EQ(rig.machine.restart().RebootRequests(), 1);

  // The window shows what the model holds, newest line selected.
  ASSERT_EQ(w.ListBox1->count(), static_cast<int>(form.ListBox1.Items.size()));
  // The widget mirrors the model: same count, the newest line last and selected, and the bar at
  // the model's position.
  EXPECT_EQ(w.ListBox1->item(w.ListBox1->count() - 1)->text(), "Firmware Verify ok!!");
  EXPECT_EQ(w.ListBox1->currentRow(), w.ListBox1->count() - 1);
  EXPECT_EQ(w.ProgressBar1->Position(), form.ProgressBar1.Position);
  EXPECT_TRUE(w.BitBtn2->isEnabled());
  EXPECT_TRUE(w.BitBtn3->isEnabled());
  EXPECT_TRUE(w.SelDevice->isEnabled());
}

TEST(QtUpdate, CloseBoxRefusedWhileTheUpdateRunsAndAllowedAfter) {
  QtRig rig;
  TForm1& form = rig.StartShownWithDemoDrive();
  FormWindow& w = rig.Window();

  // Runs at the first event processing, which is inside the update's waits.
  bool ran = false;
  bool running = false;
  bool closed = true;
  bool exit_enabled = true;
  // Queued, so it waits for the first event processing, which happens inside the update's waits
  // while UpdateRunning is set.
  QMetaObject::invokeMethod(
      &w,
      [&] {
        ran = true;
        running = form.Updater().UpdateRunning;
        exit_enabled = w.BitBtn3->isEnabled();
        closed = w.close();
      },
      Qt::QueuedConnection);
  w.BitBtn2->click();

  ASSERT_TRUE(ran);
  EXPECT_TRUE(running);
  EXPECT_FALSE(exit_enabled);
  EXPECT_FALSE(closed);
  EXPECT_FALSE(rig.view.Closed());
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(HasLine(form, "Firmware Verify ok!!"));

  // With the update over, the same close is accepted and the view reports itself closed.
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(rig.view.Closed());
}

TEST(QtUpdate, ExitButtonClosesTheWindow) {
  QtRig rig;
  rig.machine.AddDriveAtLetter('D', DemoDrive());
  rig.Start();
  rig.Show();
  QTest::mouseClick(rig.Window().BitBtn3, Qt::LeftButton);
  EXPECT_TRUE(rig.view.Closed());
  EXPECT_FALSE(rig.Window().isVisible());
}

// --- the program on a scenario ------------------------------------------------------------

TEST(QtProgram, DemoScenarioRunsThroughTheDesktopView) {
  SimProgramOptions options;
  // Builds the desktop view for the scenario; an "exit" action is added, making an empty action
  // list when the scenario gave none, so the event loop ends by itself.
  options.make_view = [](const OperatorScript& script) {
    QtViewOptions view_options;
    view_options.script = script;
    if (!view_options.script.actions) view_options.script.actions.emplace();
    view_options.script.actions->push_back("exit");
    // Every box is answered OK, which confirms the update and accepts the reboot offer.
    view_options.box_answerer = [](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); };
    return std::make_unique<QtView>(std::move(view_options));
  };
  std::ostringstream err;
  std::ostringstream transcript;
  // `err` collects the program's complaints and is shown when the exit code is not 0; the
  // transcript holds the text of the run.
  EXPECT_EQ(RunSimProgramTo(options, ConsoleOptions{}, err, &transcript), 0) << err.str();
  const std::string text = transcript.str();
  // Only the start of a long transcript is printed on failure.
  EXPECT_NE(text.find("Firmware Verify ok!!"), std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(text.find("Reboot this computer right now ?"), std::string::npos);
}

}  // namespace
}  // namespace omra::qt::test
