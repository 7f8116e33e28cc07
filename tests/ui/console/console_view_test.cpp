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

// An empty bar prints nothing: a loop shows from its first step on.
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
  EXPECT_EQ(text.find("Progress: 10%\nProgress: 20%\n"), 0u) << text;
  EXPECT_NE(text.find("Progress: 100%\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
}

// A step that sets its bar back to the start and fails at once leaves no progress line before
// its failure line; the next loop counts from its start again.
TEST(ConsoleView, ABarSetBackToItsStartPrintsNoLine) {
  SimForm sim;
  ConsoleFixture console(/*terminal=*/false);
  TForm1& form = sim.Build();
  console.view->Attach(form);
  for (const int p : {10, 20, 0, 20, 40, 80, 100, 0}) {
    form.ProgressBar1.Position = p;
    console.view->ControlChanged(ControlId::kProgressBar1);
  }
  form.ListBox1.Items.push_back("Err:Verify NG !!");
  console.view->ControlChanged(ControlId::kListBox1);
  EXPECT_EQ(console.out.str(),
            "Progress: 10%\nProgress: 20%\nProgress: 20%\nProgress: 40%\nProgress: 80%\n"
            "Progress: 100%\nErr:Verify NG !!\n");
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
  form.Updater().UpdateRunning = true;
  console.view->CloseWindow();
  EXPECT_FALSE(console.view->Closed());
  EXPECT_NE(console.out.str().find("cannot be closed"), std::string::npos);
  form.Updater().UpdateRunning = false;
  console.view->CloseWindow();
  EXPECT_TRUE(console.view->Closed());
}

TEST(ConsoleView, BoxAnswersFromQueueKeyboardOrDefault) {
  TMessageBox ok_only{"Reboot this computer right now ?", "Warning", MbButtons::kOk,
                      MbIcon::kWarning, true};
  TMessageBox ok_cancel{"Continue ?", "WARNING", MbButtons::kOkCancel, MbIcon::kWarning, false};
  {
    ConsoleFixture console(false, "");  // end of input
    EXPECT_EQ(console.view->ShowMessageBox(ok_only), kIdOk);
    EXPECT_EQ(console.view->ShowMessageBox(ok_cancel), kIdCancel);
  }
  {
    ConsoleFixture console(true, "maybe\nC\n\no\n");
    EXPECT_EQ(console.view->ShowMessageBox(ok_cancel), kIdCancel);
    EXPECT_EQ(console.view->ShowMessageBox(ok_only), kIdOk);  // Enter takes the only button
    EXPECT_EQ(console.view->ShowMessageBox(ok_cancel), kIdOk);
    // A refused answer is said so on a line of its own before the question comes again.
    EXPECT_NE(console.out.str().find("[O]K / [C]ancel: Please answer O (OK) or C (Cancel).\n"
                                     "[O]K / [C]ancel: "),
              std::string::npos)
        << console.out.str();
  }
  {
    // Typed at a terminal while the output goes to a file: each answer ends its prompt's line.
    ConsoleFixture console(false, "x\nok\n");
    ConsoleOptions options;
    std::ostringstream out;
    std::istringstream in("x\nok\n");
    options.out = &out;
    options.in = &in;
    options.in_is_terminal = true;
    ConsoleView view(options);
    EXPECT_EQ(view.ShowMessageBox(ok_only), kIdOk);
    EXPECT_NE(out.str().find("[O]K: x\nPlease answer O (OK).\n[O]K: ok\n> OK\n"), std::string::npos)
        << out.str();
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
  // Each row names where its drive is.
  EXPECT_NE(text.find("  0) OMRA    DRV-0001P        1.00  [D:]  <- selected\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("  1) OMRA    DRV-0001P        1.07  [E:]\n"), std::string::npos) << text;
  EXPECT_EQ(sim.form->StatusBar1.Panel0, "OMRA    DRV-0001P        1.07");
  EXPECT_EQ(sim.CurrentRow(), 1);
  EXPECT_NE(text.find("There is no drive 9."), std::string::npos);
  // Exit, then the end of input (this console is not the window's view, so it stayed open).
  EXPECT_EQ(sim.view.CloseCalls(), 2);
}

// Piped input drives the menu as a keyboard would; its end is said plainly, and what the menu
// echoes back of a piped line is escaped like drive text.
TEST(ConsoleView, MenuReadsPipedInputAndEchoesItEscaped) {
  struct Case {
    const char* name;
    std::string input;
    bool started;
    std::string says;  // empty: nothing more to look for
  };
  for (const Case& c :
       {Case{"start", "s\n", true, ""}, Case{"nothing", "", false, ""},
        Case{"only a list", "l\n", false, ""},
        Case{"unknown action", "\x1b[2Jfly\n", false, "Unknown action: \\x1B[2jfly\n"},
        Case{"unknown drive", "select:\x1b]0;x\x07\n", false,
             "There is no drive \\x1B]0;x\\x07.\n"}}) {
    SCOPED_TRACE(c.name);
    SimForm sim;
    sim.AddDrive();
    sim.Start();
    ConsoleFixture console(/*terminal=*/false, c.input);
    console.view->Attach(*sim.form);
    console.view->RunEventLoop();
    const std::string text = console.out.str();
    EXPECT_EQ(sim.machine.restart().RebootRequests(), c.started ? 1 : 0) << text;
    EXPECT_EQ(text.find("End of input: no update was started.\n") != std::string::npos, !c.started)
        << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    if (!c.says.empty()) {
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
  }
}

// The error display is modal: it waits for its answer (and takes only its own line of input),
// as the window's boxes do; the end of input answers OK, its only button.
TEST(ConsoleView, TheErrorBoxWaitsForItsAnswer) {
  ConsoleFixture console(/*terminal=*/false, "x\no\nnext\n");
  console.view->SetApplicationTitle("OMRAFlash");
  console.view->ShowErrorBox("something escaped");
  EXPECT_EQ(console.out.str(),
            "+-- OMRAFlash (error) --\n| something escaped\n+-- [OK]\n"
            "Please answer O (OK).\n> OK\n");
  std::string rest;
  EXPECT_TRUE(std::getline(console.in, rest));
  EXPECT_EQ(rest, "next");

  ConsoleFixture at_end(/*terminal=*/false, "");
  at_end.view->ShowErrorBox("again");
  EXPECT_NE(at_end.out.str().find("+-- [OK]\n> OK\n"), std::string::npos) << at_end.out.str();
}

// Drive and image text cannot drive the terminal: control bytes and the backslash are shown
// as \xNN in the caption, the Drive: line, the drive list and boxes.
TEST(ConsoleView, DriveTextIsShownWithItsControlBytesEscaped) {
  struct Case {
    std::string raw;
    std::string shown;
  };
  for (const Case& c :
       {Case{"1.0\x1b[2J", "1.0\\x1B[2J"}, Case{"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
        Case{"a\x9b"
             "2J",
             "a\\x9B2J"},
        Case{"\\x9B", "\\x5Cx9B"}, Case{"tab\there\x7f", "tab\\x09here\\x7F"},
        Case{"OMRA DRV-0001P", "OMRA DRV-0001P"}, Case{"caf\xc3\xa9", "caf\xc3\xa9"}}) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(TerminalSafe(c.raw), c.shown);
  }

  SimForm sim;
  sim.AddDrive(test::DriveWith("OMRA    ", "DRV-0001P       ", "\x1b[2J"));
  ConsoleFixture console(/*terminal=*/false, "");
  sim.Start();
  ASSERT_EQ(sim.form->SelDevice.Items.size(), 1u);
  console.view->Attach(*sim.form);
  console.view->RunEventLoop();  // lists the drives
  sim.form->SetCaption("\x1b]0;title\x07 Firmware Updater");
  console.view->ControlChanged(ControlId::kForm);
  sim.form->SetPanel0("OMRA    DRV-0001P        \x1b[1J");
  console.view->ControlChanged(ControlId::kStatusBar1);
  console.view->ShowMessageBox(TMessageBox{"first line\r\n\x1b[2J second", "WARNING\x1b",
                                           MbButtons::kOk, MbIcon::kWarning, false});
  const std::string text = console.out.str();
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_NE(text.find("  0) OMRA    DRV-0001P        \\x1B[2J  [D:]"), std::string::npos) << text;
  EXPECT_NE(text.find("== \\x1B]0;title\\x07 Firmware Updater ==\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Drive: OMRA    DRV-0001P        \\x1B[1J\n"), std::string::npos) << text;
  // The box keeps its own line breaks (also CR LF) and escapes the rest.
  EXPECT_NE(text.find("+-- WARNING\\x1B (warning) --\n| first line\n| \\x1B[2J second\n"),
            std::string::npos)
      << text;
}

// Drives that exist but could not be opened are named before the box that says none was found,
// and only there.
TEST(ConsoleView, NoDriveNoteComesBeforeTheNoDeviceBoxOnly) {
  struct Case {
    const char* name;
    std::string box_text;
    std::string note;
    bool shown;
  };
  const std::string note = "1 optical drive could not be opened: /dev/sr0: in use";
  for (const Case& c : {Case{"no device", kNoDeviceText, note, true},
                        Case{"nothing to say", kNoDeviceText, "", false},
                        Case{"another box", "Flash fail !!", note, false}}) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    std::istringstream in("o\n");
    ConsoleOptions options;
    options.out = &out;
    options.in = &in;
    options.no_drive_note = [&c] { return c.note; };
    ConsoleView view(options);
    TMessageBox box;
    box.Text = c.box_text;
    box.Caption = "ERROR";
    box.Icon = MbIcon::kError;
    EXPECT_EQ(view.ShowMessageBox(box), kIdOk);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind(note + "\n+-- ERROR (error) --\n", 0) == 0, c.shown) << text;
    if (!c.shown) {
      EXPECT_EQ(text.find(note), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace omra
