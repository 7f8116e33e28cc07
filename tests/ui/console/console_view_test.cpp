// The window on a text console: progress, boxes, actions and the menu.
#include "ui/console/console_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sim_form.h"

namespace omra {
namespace {

using test::SimForm;

struct ConsoleFixture {
  explicit ConsoleFixture(bool terminal, std::string input = {}) : in(std::move(input)) {
    ConsoleOptions options;
    options.out = &out;
    options.in = &in;
    options.out_is_terminal = terminal;
    options.in_is_terminal = terminal;
    view = std::make_unique<ConsoleView>(options);
  }
  std::ostringstream out;
  std::istringstream in;
  std::unique_ptr<ConsoleView> view;
};

TEST(ConsoleView, PlainProgressPrintsOnlyStepsOfTenPercent) {
  SimForm sim;
  ConsoleFixture console(/*terminal=*/false);
  TForm1& form = sim.Build();
  console.view->Attach(form);
  form.ProgressBar1.Max = 65533;
  for (int p = 0; p <= 65533; ++p) {
    form.ProgressBar1.Position = p;
    console.view->ControlChanged(ControlId::kProgressBar1);
  }
  const std::string text = console.out.str();
  EXPECT_EQ(text.find("Progress: 0%\nProgress: 10%\n"), 0u) << text;
  EXPECT_NE(text.find("Progress: 100%\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
}

TEST(ConsoleView, TerminalBarRedrawsInPlaceAndEndsItsLineBeforeText) {
  SimForm sim;
  ConsoleFixture console(/*terminal=*/true);
  TForm1& form = sim.Build();
  console.view->Attach(form);
  form.ProgressBar1.Position = 50;
  console.view->ControlChanged(ControlId::kProgressBar1);
  console.view->ControlChanged(ControlId::kProgressBar1);  // no change: no redraw
  form.ListBox1.Items.push_back("Flashing ..");
  console.view->RepaintNow(ControlId::kListBox1);
  EXPECT_EQ(console.out.str(), "\r[###############...............] 50%\nFlashing ..\n");
}

TEST(ConsoleView, CloseIsRefusedWhileAnUpdateRuns) {
  SimForm sim;
  ConsoleFixture console(false);
  TForm1& form = sim.Build();
  console.view->Attach(form);
  form.UpdateRunning = true;
  console.view->CloseWindow();
  EXPECT_FALSE(console.view->Closed());
  EXPECT_NE(console.out.str().find("cannot be closed"), std::string::npos);
  form.UpdateRunning = false;
  console.view->CloseWindow();
  EXPECT_TRUE(console.view->Closed());
}

TEST(ConsoleView, BoxAnswersFromQueueKeyboardOrDefault) {
  TMessageBox ok_only{"Reboot this computer right now ?", "Warning", MbButtons::kOk,
                      MbIcon::kWarning, true};
  TMessageBox ok_cancel{"Continue ?", "WARNING", MbButtons::kOkCancel, MbIcon::kWarning, false};
  {
    ConsoleFixture console(false, "");  // end of input
    EXPECT_EQ(console.view->MessageBox(ok_only), kIdOk);
    EXPECT_EQ(console.view->MessageBox(ok_cancel), kIdCancel);
  }
  {
    ConsoleFixture console(true, "maybe\nC\n\no\n");
    EXPECT_EQ(console.view->MessageBox(ok_cancel), kIdCancel);
    EXPECT_EQ(console.view->MessageBox(ok_only), kIdOk);  // Enter takes the only button
    EXPECT_EQ(console.view->MessageBox(ok_cancel), kIdOk);
    EXPECT_NE(console.out.str().find("[O]K / [C]ancel: "), std::string::npos);
  }
}

TEST(ConsoleView, ActionsRunInOrderAndUnknownOnesAreReported) {
  SimForm sim;
  sim.AddDrive();
  ConsoleOptions options;
  std::ostringstream out;
  std::istringstream in;
  options.out = &out;
  options.in = &in;
  options.script.actions = std::vector<std::string>{"statusbar-dblclick", "select:x", "fly", "exit",
                                                    "statusbar-dblclick"};
  ConsoleView view(options);
  sim.Build();
  // The form talks to the scripted view; the console only runs the loop here.
  view.Attach(*sim.form);
  sim.form->SetCaption("model");
  view.RunEventLoop();
  EXPECT_EQ(sim.form->Caption, "OMRAFlash V1.10");
  EXPECT_NE(out.str().find("There is no drive x."), std::string::npos);
  EXPECT_NE(out.str().find("Unknown action: fly"), std::string::npos);
  // Exit asked the window's view to close, and so did the end of the actions (this console is
  // not the window's view, so it did not close itself).
  EXPECT_EQ(sim.view.CloseCalls(), 2);
}

TEST(ConsoleView, MenuOnATerminalListsPicksAndExits) {
  SimForm sim;
  sim.AddDrive();
  sim.AddDrive(test::DriveWith("OMRA    ", "DRV-0001P       ", "1.07"));
  sim.Start();
  ConsoleFixture console(/*terminal=*/true, "l\n1\n9\ne\n");
  console.view->Attach(*sim.form);
  console.view->RunEventLoop();
  const std::string text = console.out.str();
  EXPECT_NE(text.find("  1) OMRA    DRV-0001P        1.07\n"), std::string::npos) << text;
  EXPECT_EQ(sim.form->StatusBar1.Panel0, "OMRA    DRV-0001P        1.07");
  EXPECT_EQ(sim.CurrentRow(), 1);
  EXPECT_NE(text.find("There is no drive 9."), std::string::npos);
  // Exit, then the end of input (this console is not the window's view, so it stayed open).
  EXPECT_EQ(sim.view.CloseCalls(), 2);
}

}  // namespace
}  // namespace omra
