// The entry point's logic: the instance guard, the window and its event loop, errors that escape.
#include "programs/run_program.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/form1.h"
#include "atapi/tatapi.h"
#include "image/ofs_image.h"
#include "sim/virtual_machine.h"

namespace omra {
namespace {

// A program view that records what the entry point asks of it; its event loop paints once,
// activates, runs a test-supplied step and may throw.
class ProbeView : public IProgramView {
 public:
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
  void RunEventLoop() override {
    ++loops;
    form->FormPaint();
    if (closed) return;
    form->FormActivate();
    if (step) step(*form);
  }
  void ShowErrorBox(const std::string& text) override { errors.push_back(text); }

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
  view.step = [&lines](TForm1& form) { lines = form.ListBox1.Items; };
  EXPECT_EQ(RunProgram(machine.platform(), view, BuiltInSlots()), 0);
  EXPECT_EQ(view.title, "OMRAFlash");
  EXPECT_EQ(view.boxes, std::vector<std::string>{"WARNING"});
  EXPECT_EQ(view.loops, 1);
  EXPECT_EQ(lines.size(), 6u);
  EXPECT_EQ(view.form, nullptr);  // detached before the window went away
  EXPECT_EQ(machine.guard().Attempts(), std::vector<std::string>{"MyAPP"});
}

TEST(RunProgram, SecondInstanceEndsAtOnceShowingNothing) {
  sim::VirtualMachine machine;
  machine.AddDriveAtLetter('D', {});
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
  view.step = [](TForm1&) { throw std::runtime_error("Access violation at address 0"); };
  EXPECT_EQ(RunProgram(machine.platform(), view, BuiltInSlots()), 0);
  EXPECT_EQ(view.errors, std::vector<std::string>{"Access violation at address 0"});
}

TEST(RunProgram, PlatformMessagesAndPumpGoToTheView) {
  sim::VirtualMachine machine(/*nt_family=*/false);
  machine.aspi().SetLibraryState(sim::AspiLibraryState::kMissing);
  ProbeView view;
  EXPECT_EQ(RunProgram(machine.platform(), view, BuiltInSlots()), 0);
  EXPECT_EQ(view.messages, std::vector<std::string>{"WNASPI32.DLL not found"});
  EXPECT_TRUE(machine.system().Messages().empty());
  // After the run the system no longer talks to the view.
  machine.system().ShowMessage("later");
  EXPECT_EQ(machine.system().Messages(), std::vector<std::string>{"later"});
}

}  // namespace
}  // namespace omra
