// The entry point's logic, the console view and the transcript.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "app/program/run_program.h"
#include "app/program/transcript.h"
#include "tests/support/sim_form.h"
#include "ui/console/console_view.h"

namespace omra {
namespace {

using test::SimForm;

// A program view that records what the entry point asks of it; its event loop paints once,
// activates, runs a test-supplied step and may throw.
class ProbeView : public IProgramView {
 public:
  // Records each box's caption and answers OK, so every confirmation the program asks for goes
  // ahead.
  int ShowMessageBox(const TMessageBox& box) override {
    boxes.push_back(box.Caption);
    return kIdOk;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ProcessMessages() override { ++pumped; }
  void ControlChanged(ControlId) override {}
  void RepaintNow(ControlId) override {}
  void CloseWindow() override { closed = true; }
  void SetApplicationTitle(const std::string& text) override { title = text; }
  void Attach(TForm1& f) override { form = &f; }
  void Detach() override { form = nullptr; }
  // CloseWindow sets closed, so if painting closed the window, activation and the test's step are
  // skipped; the loop then returns after this one pass instead of waiting for a close.
  void RunEventLoop() override {
    ++loops;
    form->FormPaint();
    if (closed) return;
    form->FormActivate();
    if (step) step(*form);
  }
  void ShowErrorBox(const std::string& text) override { errors.push_back(text); }

  // Box captions, ShowMessage texts and ShowErrorBox texts, each kept in call order.
  std::vector<std::string> boxes, messages, errors;
  std::string title;
  TForm1* form = nullptr;
  bool closed = false;
  int loops = 0;
  long pumped = 0;
  std::function<void(TForm1&)> step;
};

TEST(RunProgram, TitlesCreatesAndRunsTheWindow) {
  sim::VirtualMachine machine;
  machine.AddDriveAtLetter('D', {});
  ProbeView view;
  std::vector<std::string> lines;
  // The step copies the list box lines while the form still exists, since Detach clears view.form
  // before RunProgram returns.
  view.step = [&lines](TForm1& form) { lines = form.ListBox1.Items; };
  EXPECT_EQ(RunProgram(machine.platform(), view, BuiltInSlots()), 0);
  EXPECT_EQ(view.title, "OMRAFlash");
  // Exactly one box was shown during the run, and its caption was WARNING.
  EXPECT_EQ(view.boxes, std::vector<std::string>{"WARNING"});
  EXPECT_EQ(view.loops, 1);
  EXPECT_EQ(lines.size(), 6u);
  EXPECT_EQ(view.form, nullptr);  // detached before the window went away
  // RunProgram asked the single-instance guard once, under the name MyAPP.
  EXPECT_EQ(machine.guard().Attempts(), std::vector<std::string>{"MyAPP"});
}

TEST(RunProgram, SecondInstanceEndsAtOnceShowingNothing) {
  sim::VirtualMachine machine;
  machine.AddDriveAtLetter('D', {});
  // Another process holds the guard's name, so RunProgram must return 0 before it paints, shows a
  // box or scans the drives.
  machine.guard().HoldByOtherProcess("MyAPP");
  ProbeView view;
  EXPECT_EQ(RunProgram(machine.platform(), view, BuiltInSlots()), 0);
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_EQ(view.loops, 0);
  EXPECT_TRUE(machine.trace().Entries().empty());  // not even the drive scan
}

TEST(RunProgram, ErrorEscapingTheLoopIsShownOnceAndExitsWithZero) {
  sim::VirtualMachine machine;
  machine.AddDriveAtLetter('D', {});
  ProbeView view;
  // The step throws inside the event loop; RunProgram must catch it, pass its what() text to
  // ShowErrorBox exactly once and still return 0.
  view.step = [](TForm1&) { throw std::runtime_error("Access violation at address 0"); };
  EXPECT_EQ(RunProgram(machine.platform(), view, BuiltInSlots()), 0);
  EXPECT_EQ(view.errors, std::vector<std::string>{"Access violation at address 0"});
}

TEST(RunProgram, PlatformMessagesAndPumpGoToTheView) {
  // A 95/98/Me machine whose WNASPI32.DLL is missing, so the program has a notice to show during
  // the run.
  sim::VirtualMachine machine(/*nt_family=*/false);
  machine.aspi().SetLibraryState(sim::AspiLibraryState::kMissing);
  ProbeView view;
  EXPECT_EQ(RunProgram(machine.platform(), view, BuiltInSlots()), 0);
  EXPECT_EQ(view.messages, std::vector<std::string>{"WNASPI32.DLL not found"});
  // The system kept nothing of its own, so the notice went to the view's ShowMessage and not to
  // the default list.
  EXPECT_TRUE(machine.system().Messages().empty());
  // After the run the system no longer talks to the view.
  machine.system().ShowMessage("later");
  // Only "later" is in the list, which shows the earlier notice reached the view alone.
  EXPECT_EQ(machine.system().Messages(), std::vector<std::string>{"later"});
}

// ---------------------------------------------------------------------------------------------

struct ConsoleFixture {
  // Both streams are strings, so a test can read every byte the console writes and feed it
  // keyboard lines; terminal sets output and input alike.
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
  // A Max of 65533 is not a multiple of ten, so steps must come from the percentage: the 65534
  // updates below print only 0%, 10%, and so on to 100%, which is eleven lines.
  form.ProgressBar1.Max = 65533;
  for (int p = 0; p <= 65533; ++p) {
    form.ProgressBar1.Position = p;
    console.view->ControlChanged(ControlId::kProgressBar1);
  }
  const std::string text = console.out.str();
  // The text starts with 0% followed at once by 10%, so no position between them printed anything.
  EXPECT_EQ(text.find("Progress: 0%\nProgress: 10%\n"), 0u) << text;
  EXPECT_NE(text.find("Progress: 100%\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
}

TEST(ConsoleView, TerminalBarRedrawsInPlaceAndEndsItsLineBeforeText) {
  SimForm sim;
  ConsoleFixture console(/*terminal=*/true);
  TForm1& form = sim.Build();
  console.view->Attach(form);
  // Max is left as the form has it; the expected bar has 30 cells with 15 filled for 50%.
  form.ProgressBar1.Position = 50;
  console.view->ControlChanged(ControlId::kProgressBar1);
  console.view->ControlChanged(ControlId::kProgressBar1);  // no change: no redraw
  form.ListBox1.Items.push_back("Flashing ..");
  console.view->RepaintNow(ControlId::kListBox1);
  // The carriage return redraws the bar from the line's start, and the newline before the list box
  // text ends the bar's line so the text does not write over it.
  EXPECT_EQ(console.out.str(), "\r[###############...............] 50%\nFlashing ..\n");
}

TEST(ConsoleView, CloseIsRefusedWhileAnUpdateRuns) {
  SimForm sim;
  ConsoleFixture console(false);
  TForm1& form = sim.Build();
  console.view->Attach(form);
  // While UpdateRunning is set CloseWindow prints a refusal and leaves the console open; once it
  // is cleared the same call closes.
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
    // With the input already at its end each box takes its default: OK for the OK-only box and
    // Cancel for the OK/Cancel box.
    ConsoleFixture console(false, "");  // end of input
    EXPECT_EQ(console.view->ShowMessageBox(ok_only), kIdOk);
    EXPECT_EQ(console.view->ShowMessageBox(ok_cancel), kIdCancel);
  }
  {
    // On a terminal the three boxes read their answers from these four lines; the prompt names
    // each button by its letter.
    ConsoleFixture console(true, "maybe\nC\n\no\n");
    EXPECT_EQ(console.view->ShowMessageBox(ok_cancel), kIdCancel);
    EXPECT_EQ(console.view->ShowMessageBox(ok_only), kIdOk);  // Enter takes the only button
    EXPECT_EQ(console.view->ShowMessageBox(ok_cancel), kIdOk);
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
  // The row x and the word fly are both reported, and the actions listed after them still run.
  options.actions = std::vector<std::string>{"statusbar-dblclick", "select:x", "fly", "exit",
                                             "statusbar-dblclick"};
  ConsoleView view(options);
  sim.Build();
  // The form talks to the scripted view; the console only runs the loop here.
  view.Attach(*sim.form);
  // The caption is set to "model" after Build, so the caption checked below was set while the
  // actions ran.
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
  // Vendor, product and revision are space-padded fields; the expected line joins vendor and
  // product directly and puts one space before the revision.
  sim.AddDrive(test::DriveWith("OMRA    ", "DRV-0001P       ", "1.07"));
  sim.Start();
  // "l" lists the drives, "1" picks the second drive (rows count from zero, as CurrentRow shows),
  // "9" names no drive, and "e" exits.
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

// ---------------------------------------------------------------------------------------------

TEST(Transcript, LongScanKeepsVisibleStepsAndTheLastPosition) {
  std::ostringstream out;
  std::uint64_t now = 0;
  // The clock lambda reads now, so the test sets each line's t_ms by changing now between calls.
  Transcript transcript(out, [&now] { return now; });
  transcript.Progress(0, 0, 65533);
  // 40001 positions over a range of 65534 must come down to at most seventy lines, yet the last
  // position, 40000, must still be written before the next event.
  for (int p = 1; p <= 40000; ++p) transcript.Progress(p, 0, 65533);
  now = 5;
  transcript.Write("message", TranscriptFields().Text("text", "done"));
  std::vector<nlohmann::json> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_LE(lines.size(), 70u);
  // The line just before the message is the last progress line, and it holds position 40000.
  const auto& last_progress = lines[lines.size() - 2];
  EXPECT_EQ(last_progress["ev"], "progress");
  EXPECT_EQ(last_progress["value"], 40000);
  EXPECT_EQ(lines.back()["ev"], "message");
  EXPECT_EQ(lines.back()["t_ms"], 5);
}

TEST(Transcript, LoopThatStopsEarlyKeepsItsLastPosition) {
  struct Next {
    const char* name;
    int value, min, max;
  };
  // What the program does after a scan that found its marker at 30005 of 65534.
  const Next cases[] = {{"back to zero", 0, 0, 65534},
                        {"another range", 20, 0, 100},
                        {"the same position again", 30005, 0, 65534}};
  for (const Next& next : cases) {
    std::ostringstream out;
    std::uint64_t now = 0;
    Transcript transcript(out, [&now] { return now; });
    // Positions 0 to 30005 in steps of one, all at t_ms 0.
    for (int p = 0; p <= 30005; ++p) transcript.Progress(p, 0, 65534);
    now = 7;
    // The next update, made at t_ms 7, changes the range, changes the position or repeats it; in
    // every case the held position 30005 must already have been written with its own time, 0.
    transcript.Progress(next.value, next.min, next.max);
    // Flush writes out any progress the transcript still holds, so the last update shows up in the
    // output.
    transcript.Flush();
    std::vector<nlohmann::json> progress;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) progress.push_back(nlohmann::json::parse(line));
    bool kept = false;
    for (const auto& line : progress) {
      // kept is overwritten at each match, so the last line with value 30005 and max 65534
      // decides; in the repeat case no line for the repeated position with t_ms 7 may follow it.
      if (line["value"] == 30005 && line["max"] == 65534) kept = line["t_ms"] == 0;
    }
    EXPECT_TRUE(kept) << next.name << "\n" << out.str().substr(out.str().size() - 200);
    EXPECT_EQ(progress.back()["value"], next.value) << next.name;
  }
}

// A run that is killed keeps every line written so far: each line is handed on as it is made.
TEST(Transcript, EachLineIsFlushedAsItIsWritten) {
  struct CountingBuffer : std::stringbuf {
    int flushed_lines = 0;
    // sync runs each time the stream is flushed; it counts the newlines in all text so far, so the
    // count equals the lines flushed.
    int sync() override {
      const std::string text = str();
      flushed_lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
      return 0;
    }
  } buffer;
  std::ostream out(&buffer);
  Transcript transcript(out, nullptr);
  transcript.Write("title", TranscriptFields().Text("text", "OMRAFlash"));
  EXPECT_EQ(buffer.flushed_lines, 1);
  transcript.Write("message", TranscriptFields().Text("text", "Flashing .."));
  EXPECT_EQ(buffer.flushed_lines, 2);
}

// The lines are formatted by hand; they must stay what a JSON library writes for the same values
// (compact, UTF-8 kept, each broken sequence replaced by U+FFFD), since tools read them as JSON.
TEST(Transcript, TextsAreWrittenAsAJsonLibraryWritesThem) {
  const std::vector<std::string> texts = {
      "",
      "OMRA    DRV-0001P        1.10",
      "quote \" backslash \\ slash /",
      std::string("controls \x01\x08\t\n\x0b\x0c\r\x1f\x7f end"),
      std::string("nul \0 inside", 12),
      "valid: \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xBE \xEF\xBF\xBD",
      "lone bytes: \xff \xfe \x80 \xbf \xc0 \xc1 \xf5",
      "cut: \xe2\x82",  // incomplete at the end
      "cut then ascii: \xe2\x82X",
      "overlong \xe0\x80\xaf, surrogate \xed\xa0\x80, too high \xf4\x90\x80\x80",
      "\xf0\x9f\x92",  // only a cut sequence
      "\xc3\xc3\xa9",  // a lead byte breaks the sequence before it
  };
  for (const std::string& text : texts) {
    std::string ours;
    // Our hand-written encoding goes into ours; the library's dump, with replace for broken
    // sequences, serves as the reference.
    AppendJsonString(ours, text);
    const std::string library =
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(ours, library) << "for the text: " << ::testing::PrintToString(text);
  }
}

TEST(Transcript, LineHoldsTimeEventAndFieldsInOrder) {
  std::ostringstream out;
  std::uint64_t now = 1234;
  Transcript transcript(out, [&now] { return now; });
  // Fields must follow t_ms and ev in the order they were added; in the expected line the byte
  // 0xff in "b\xff" comes out as U+FFFD, and an empty list becomes [].
  transcript.Write("reg_subkeys", TranscriptFields()
                                      .Int("key", -1)
                                      .Texts("names", {"a", "b\xff"})
                                      .Unsigned("len", 65536)
                                      .Bool("ok", false)
                                      .Texts("none", {}));
  EXPECT_EQ(out.str(),
            "{\"t_ms\":1234,\"ev\":\"reg_subkeys\",\"key\":-1,\"names\":[\"a\",\"b\xEF\xBF\xBD\"],"
            "\"len\":65536,\"ok\":false,\"none\":[]}\n");
  // Good still reports true after this write.
  EXPECT_TRUE(transcript.Good());
}

}  // namespace
}  // namespace omra
