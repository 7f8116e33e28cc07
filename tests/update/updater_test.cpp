// The update without a window: TUpdater on the simulator, its window a recording of everything
// the update said to it and asked of it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "atapi/tatapi.h"
#include "sim/virtual_machine.h"
#include "tests/update/update_rig.h"
#include "update/update_window.h"
#include "update/updater.h"

namespace omra::test {
namespace {

using Events = std::vector<std::string>;

// What the update said, in order. Progress and event pumping are kept apart: the steps between
// them are what the tests below judge.
class RecordingWindow : public IUpdateWindow {
 public:
  Events events;
  std::vector<int> progress;
  std::vector<int> answers;  // to the questions, in order; OK when none is left
  std::string identity;
  std::vector<std::string> entries;
  int selected = -1;
  int pumps = 0;

  // Logs the question as "ask:" plus its text, then takes the front answer off the list so each
  // answer is used once; with none left the question gets kIdOk.
  int ShowMessageBox(const TMessageBox& box) override {
    events.push_back("ask:" + box.Text);
    if (answers.empty()) return kIdOk;
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  void AddLine(const char* text) override { events.push_back(std::string("line:") + text); }
  void SetProgress(int position) override { progress.push_back(position); }
  // Only the maximum is kept, so ProgressMax hands back whatever the update last set; before any
  // call it reports 100.
  void SetProgressRange(int min, int max) override {
    (void)min;
    max_ = max;
  }
  int ProgressMax() const override { return max_; }
  void RepaintProgressNow() override {}
  // Pumps are only counted, never put into events, so the order checks below are not disturbed by
  // how often the update pumps.
  void ProcessMessages() override { ++pumps; }
  void EnableDriveList(bool enabled) override {
    events.push_back(enabled ? "drive-list:on" : "drive-list:off");
  }
  void RepaintDriveListNow() override { events.push_back("drive-list:drawn"); }
  // Dropping the entries also resets the pick to -1, so SelectedItemText stays empty until a new
  // item is chosen.
  void ClearDriveList() override {
    entries.clear();
    selected = -1;
  }
  void AddDriveToList(const std::string& entry) override { entries.push_back(entry); }
  int SelectedItem() const override { return selected; }
  // An index of -1 or one past the entries gives an empty string.
  std::string SelectedItemText() const override {
    return selected >= 0 && selected < static_cast<int>(entries.size())
               ? entries[static_cast<std::size_t>(selected)]
               : std::string();
  }
  void EnableStartAndExit(bool enabled) override {
    events.push_back(enabled ? "start-exit:on" : "start-exit:off");
  }
  std::string ImageIdentity() const override { return identity; }
  void ShowImageIdentity(const std::string& text) override { identity = text; }
  void CloseWindow() override { events.push_back("close"); }

 private:
  int max_ = 100;
};

// A virtual machine, its TAtapi and the update, with the recording as its window.
struct Bench {
  // The image is built from the spec before any drive exists; it is declared before update, so it
  // is destroyed after it.
  explicit Bench(bool nt_family, const ImageSpec& spec = {})
      : machine(nt_family), image(BuildImage(spec)) {}

  sim::VirtualMachine machine;
  ByteVector image;
  RecordingWindow window;
  std::unique_ptr<TAtapi> atapi;
  std::unique_ptr<TUpdater> update;

  // Scans the drives, lists the matching ones and picks the first, as the window does.
  TUpdater& Make() {
    Platform p = machine.platform();
    atapi = std::make_unique<TAtapi>(p.system, p.aspi, p.nt);
    // The update gets the TAtapi built above, the recording window and the machine's services,
    // with the image as its only slot.
    update = std::make_unique<TUpdater>(TUpdateServices{
        *atapi, window, p.system, p.registry, p.restart, p.span, TImageSlots{image.data(), nullptr}});
    update->ListMatchingDrives();
    // Row 0 is picked whenever the scan listed something, and the device is selected only when
    // RowOfItem yields a row for that pick.
    window.selected = window.entries.empty() ? -1 : 0;
    if (const auto row = update->RowOfItem(window.selected)) atapi->SelectDevice(*row);
    return *update;
  }
};

TEST(Updater, AWholeUpdateSaysItsStepsToTheWindowInOrder) {
  // The same whole update runs once over drive letters and once over ASPI, each with one drive of
  // the default config.
  for (const bool nt : {true, false}) {
    SCOPED_TRACE(nt ? "pass-through" : "ASPI");
    Bench bench(nt);
    if (nt) {
      bench.machine.AddDriveAtLetter('D', {});
    } else {
      bench.machine.AddDriveAtAspi(sim::AspiAddress{0, 0, 0}, {});
    }
    TUpdater& update = bench.Make();
    ASSERT_EQ(bench.window.entries.size(), 1u);
    EXPECT_EQ(bench.window.identity.substr(0, 8), "OMRA    ");

    update.Start();

    // The list is locked and drawn before the buttons are, and both come back only after the
    // restart question.
    EXPECT_EQ(bench.window.events,
              (Events{"drive-list:off", "drive-list:drawn", "start-exit:off", "line:Flashing ..",
                      "line:Flash Complete!!", "line:Firmware Verify ok!!",
                      "ask:Reboot this computer right now ?", "drive-list:on", "start-exit:on"}));
    ASSERT_GE(bench.window.progress.size(), 2u);
    // The first two positions the bar is set to are 10 and then 20.
    EXPECT_EQ(bench.window.progress[0], 10);
    EXPECT_EQ(bench.window.progress[1], 20);
    EXPECT_GT(bench.window.pumps, 0);
    EXPECT_FALSE(update.UpdateRunning);
    EXPECT_EQ(bench.machine.restart().RebootRequests(), 1);
    EXPECT_FALSE(bench.machine.span().Held());
  }
}

TEST(Updater, NoIdentityInTheWindowEndsTheStartBeforeAnyCommand) {
  Bench bench(true);
  bench.machine.AddDriveAtLetter('D', {});
  TUpdater& update = bench.Make();
  // Clearing the identity after Make and then the trace means any command Start sent would show up
  // in the entries checked below.
  bench.window.identity.clear();
  bench.machine.trace().Clear();

  update.Start();

  EXPECT_EQ(bench.window.events, Events{"line:Err:File Error !!"});
  EXPECT_TRUE(bench.window.progress.empty());
  EXPECT_TRUE(bench.machine.trace().Entries().empty());
}

TEST(Updater, ADriveHeldElsewhereUnlocksTheListAndLeavesTheButtonsAlone) {
  Bench bench(true);
  bench.machine.AddDriveAtLetter('D', {});
  bench.machine.nt().SetHeldElsewhere('D', true);
  TUpdater& update = bench.Make();

  update.Start();

  // Only the list comes back: no start-exit event appears, since the buttons were never turned
  // off.
  EXPECT_EQ(bench.window.events, (Events{"drive-list:off", "drive-list:drawn",
                                         std::string("line:") + kMsgDeviceInUse, "drive-list:on"}));
  EXPECT_FALSE(update.UpdateRunning);
  EXPECT_FALSE(bench.machine.span().Held());
}

// A "W0" drive off the supported-model list is refused for good: the list stays locked, the
// buttons come back.
TEST(Updater, AnUnsupportedW0ModelKeepsTheDriveListLocked) {
  ImageSpec spec;
  // The product is changed in both the image and the drive, so the drive still lists as a match
  // and only the model check refuses it.
  spec.product = "DRV-0999P       ";
  Bench bench(true, spec);
  sim::DriveConfig config;
  config.product = spec.product;
  bench.machine.AddDriveAtLetter('D', config);
  TUpdater& update = bench.Make();
  ASSERT_EQ(bench.window.entries.size(), 1u);

  update.Start();

  EXPECT_EQ(bench.window.events,
            (Events{"drive-list:off", "drive-list:drawn", "start-exit:off",
                    "line:Err: Cannot update this device use this update file!!",
                    "start-exit:on"}));
  // ModelRefused is set, so the refusal is kept on the update itself and not just shown in the
  // window.
  EXPECT_TRUE(update.ModelRefused);
}

}  // namespace
}  // namespace omra::test
