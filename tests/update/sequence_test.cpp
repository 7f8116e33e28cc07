// The Start button: the chain of steps, what ends it, and the window before, during and after.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/update/update_rig.h"

namespace omra::test {
namespace {

using Lines = std::vector<std::string>;

const Lines kSuccess = {"Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"};

void ExpectIdle(TForm1& form, bool drive_list_enabled = true) {
  EXPECT_EQ(form.SelDevice.Enabled, drive_list_enabled);
  EXPECT_TRUE(form.BitBtn2.Enabled);
  EXPECT_TRUE(form.BitBtn3.Enabled);
  EXPECT_TRUE(form.CanClose());
}

std::size_t CapabilityRequests(const sim::Trace& trace) {
  std::size_t n = 0;
  for (const auto& e : trace.WithOpcode(0x5A)) n += (e.cdb[2] & 0x3F) == 0x2A;
  return n;
}

// ---------------------------------------------------------------------------------------------
// The late W family on 95/98/Me: autorun off, restart, second run, flash, autorun back on.

constexpr char kLateProduct[] = "DRV-0201W       ";
const std::string kInstance = "Enum\\SCSI\\OMRA____DRV-0201W_______1\\ROOT0";
constexpr char kAutorunPrompt[] =
    "The OS will be Rebooted.\n after restart finish, Don't forget to execute this update tool "
    "again!! ";

struct LateRig {
  explicit LateRig(std::uint8_t value, sim::DriveConfig config = {}) : rig(false, Spec()) {
    config.vendor = "OMRA    ";
    config.product = kLateProduct;
    config.family = {'W', 'M'};
    drive = &rig.AddDrive(config);
    auto& registry = rig.sim.machine.registry();
    registry.AddKey(kInstance);
    registry.SetString(kInstance, "RevisionLevel", "1.00");
    registry.SetBinary(kInstance, "AutoInsertNotification", {value});
  }
  static ImageSpec Spec() {
    ImageSpec spec;
    spec.product = kLateProduct;
    spec.family = {'W', 'M'};
    return spec;
  }
  std::uint8_t Value() {
    return rig.sim.machine.registry().Value(kInstance, "AutoInsertNotification")->bytes.at(0);
  }
  UpdateRig rig;
  sim::VirtualDrive* drive = nullptr;
};

TEST(StartButton, EmptyIdentityDoesNothingButSaySo) {
  UpdateRig rig(true);
  rig.AddDrive();
  TForm1& form = rig.Start();
  form.Edit1.Text.clear();
  const std::size_t before = rig.sim.Lines().size();
  const long changes = rig.sim.view.ControlChangedCount(ControlId::kSelDevice) +
                       rig.sim.view.ControlChangedCount(ControlId::kBitBtn2) +
                       rig.sim.view.ControlChangedCount(ControlId::kProgressBar1);
  rig.trace().Clear();
  form.BitBtn2Click();
  EXPECT_EQ(rig.LinesSince(before), Lines{"Err:File Error !!"});
  EXPECT_TRUE(rig.trace().Entries().empty());
  EXPECT_EQ(rig.sim.view.ControlChangedCount(ControlId::kSelDevice) +
                rig.sim.view.ControlChangedCount(ControlId::kBitBtn2) +
                rig.sim.view.ControlChangedCount(ControlId::kProgressBar1),
            changes);
  ExpectIdle(form);
}

// A "W0" drive that is not on the supported list is refused for good: the list stays locked.
TEST(StartButton, UnsupportedW0ModelLeavesTheListLocked) {
  ImageSpec spec;
  spec.product = "DRV-0009P       ";
  UpdateRig rig(true, spec);
  rig.AddDrive(DriveWith("OMRA    ", "DRV-0009P       ", "1.00"));
  TForm1& form = rig.Start();
  ASSERT_EQ(form.SelDevice.Items.size(), 1u);
  const std::size_t before = rig.sim.Lines().size();
  form.BitBtn2Click();
  EXPECT_EQ(rig.LinesSince(before), Lines{"Err: Cannot update this device use this update file!!"});
  EXPECT_TRUE(BankWrites(rig.trace()).empty());
  EXPECT_TRUE(rig.trace().WithVendor(0x38, 0xA3).empty());  // not even the region sync
  ExpectIdle(form, /*drive_list_enabled=*/false);
}

TEST(StartButton, DvdRomReaderSkipsTheOtherProbes) {
  for (const auto kind : {sim::DriveKind::kDvdRom, sim::DriveKind::kCdRw}) {
    UpdateRig rig(true);
    sim::DriveConfig config;
    config.kind = kind;
    rig.AddDrive(config);
    TForm1& form = rig.Start();
    form.Updater().ComboDriveB = true;  // left as it was when the drive reads DVD-ROM
    rig.trace().Clear();
    form.BitBtn2Click();
    const bool dvd_rom = kind == sim::DriveKind::kDvdRom;
    EXPECT_EQ(CapabilityRequests(rig.trace()), dvd_rom ? 1u : 3u);
    EXPECT_EQ(form.Updater().DvdRomDrive, dvd_rom);
    EXPECT_EQ(form.Updater().ComboDriveB, dvd_rom);
  }
}

// Refusals of the checks unlock the drive list again; nothing reaches the drive's memory.
TEST(StartButton, CheckRefusalsUnlockTheList) {
  struct Refusal {
    std::function<void(TForm1&)> change;
    const char* line;
  };
  for (const Refusal& r : {Refusal{[](TForm1& f) {
                                     f.Updater().ImageFamilyCode = {'X', 'X'};
                                   },
                                   "Err:The firmware is not support this device!!(4)"},
                           Refusal{[](TForm1& f) { f.Edit1.Text = "OMRA    DRV-0201X       1.10"; },
                                   "The Firmware doesn't support this device !!(3)"}}) {
    UpdateRig rig(true, LateRig::Spec());
    rig.AddDrive(DriveWith("OMRA    ", kLateProduct, "1.00", {'W', 'M'}));
    TForm1& form = rig.Start();
    r.change(form);
    form.BitBtn2Click();
    EXPECT_EQ(rig.LinesSince(6), Lines{r.line});
    EXPECT_TRUE(rig.trace().WithVendor(0x38, 0xA3).empty());
    EXPECT_TRUE(BankWrites(rig.trace()).empty());
    ExpectIdle(form);
  }
}

// The special model's firmware must carry the design marker exactly when the image does.
TEST(StartButton, SpecialModelDesignMismatchStopsBeforeTheFlash) {
  ImageSpec spec;
  spec.product = "DRV-0004P       ";
  spec.design = true;
  UpdateRig rig(true, spec);
  rig.AddDrive(DriveWith("OMRA    ", "DRV-0004P       ", "1.00"));
  TForm1& form = rig.Start();
  const std::size_t before = rig.sim.Lines().size();
  form.BitBtn2Click();
  EXPECT_EQ(rig.LinesSince(before), Lines{"This firmware doesn't support !!(10)"});
  EXPECT_TRUE(BankWrites(rig.trace()).empty());
  ExpectIdle(form);
}

TEST(StartButton, OtherModelsNeverReadTheRunningFirmware) {
  UpdateRig rig(false);
  rig.AddDrive();
  TForm1& form = rig.Start();
  form.BitBtn2Click();
  EXPECT_TRUE(rig.trace().WithVendor(0x33, 0x10).empty());
  EXPECT_EQ(rig.LinesSince(6), kSuccess);
}

// A failed flash unlocks the window; a second Start probes again and runs from the first step.
TEST(StartButton, SecondStartRunsFromTheBeginning) {
  for (const bool nt : {true, false}) {
    UpdateRig rig(nt);
    sim::DriveConfig config;
    sim::Fault f = sim::Fault::CheckCondition(0x5A, sim::kSenseInvalidField);
    f.target = sim::FaultTarget::kBank;
    f.bank = 1;
    config.faults.push_back(f);
    rig.AddDrive(config);
    TForm1& form = rig.Start();
    const std::size_t before = rig.sim.Lines().size();

    form.BitBtn2Click();
    EXPECT_EQ(rig.LinesSince(before), (Lines{"Flashing ..",
                                             nt ? "Status:0x2 ; Err:Flash command(M) has problems."
                                                : "Status:0x4 ; Err:Flash command(M) has problems.",
                                             "Err:Flash Fail!!"}));
    EXPECT_TRUE(Triggers(rig.trace()).empty());
    ExpectIdle(form);

    const std::size_t second = rig.sim.Lines().size();
    rig.trace().Clear();
    rig.progress.clear();
    form.BitBtn2Click();
    EXPECT_EQ(rig.LinesSince(second), kSuccess);
    EXPECT_EQ(CapabilityRequests(rig.trace()), 3u);
    EXPECT_EQ(rig.trace().WithVendor(0x38, 0xA3).size(), 1u);
    const auto banks = BankWrites(rig.trace());
    ASSERT_EQ(banks.size(), 2u);
    EXPECT_EQ(banks[0].cdb[7], 0);
    ASSERT_GE(rig.progress.size(), 2u);
    EXPECT_EQ(rig.progress[0], 10);
    ExpectIdle(form);
  }
}

TEST(StartButton, WindowRefusesToCloseWhileTheUpdateRuns) {
  UpdateRig rig(true);
  sim::DriveConfig config;
  config.never_returns = true;
  rig.AddDrive(config);
  TForm1& form = rig.Start();
  std::vector<bool> start_enabled;
  rig.sim.view.SetProcessMessagesHook([&] {
    rig.can_close_seen.push_back(form.CanClose());
    start_enabled.push_back(form.BitBtn2.Enabled || form.BitBtn3.Enabled || form.SelDevice.Enabled);
  });
  const std::size_t before = rig.sim.Lines().size();
  form.BitBtn2Click();
  EXPECT_EQ(rig.LinesSince(before),
            (Lines{"Flashing ..", "Time Out Status:1;Debug:Trigger_SenseCode:2 : 4 : 7;",
                   "Err:Flash error,time out 120 Sec", "Err:Flash Fail!!"}));
  ASSERT_FALSE(rig.can_close_seen.empty());
  for (const bool can_close : rig.can_close_seen) EXPECT_FALSE(can_close);
  for (const bool enabled : start_enabled) EXPECT_FALSE(enabled);
  ExpectIdle(form);
}

// The machine is kept up, and a request to end the program waits, from the locked drive list to
// the end of the handler, whatever way the chain ends; an empty identity takes nothing.
TEST(StartButton, TheUpdateSpanCoversTheWholeChainAndOnlyIt) {
  struct Case {
    const char* name;
    std::string product;  // of the image and the drive
    std::function<void(sim::DriveConfig&)> setup;
    bool empty_identity = false;
  };
  const Case cases[] = {
      {"success", "DRV-0001P       ", [](sim::DriveConfig&) {}},
      {"flash fails", "DRV-0001P       ",
       [](sim::DriveConfig& config) {
         sim::Fault f = sim::Fault::CheckCondition(0x5A, sim::kSenseInvalidField);
         f.target = sim::FaultTarget::kBank;
         config.faults.push_back(f);
       }},
      {"drive never comes back", "DRV-0001P       ",
       [](sim::DriveConfig& config) { config.never_returns = true; }},
      {"W0 model refused", "DRV-0009P       ", [](sim::DriveConfig&) {}},
      {"empty identity", "DRV-0001P       ", [](sim::DriveConfig&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageSpec spec;
    spec.product = c.product;
    UpdateRig rig(true, spec);
    sim::DriveConfig config = DriveWith("OMRA    ", c.product, "1.00");
    c.setup(config);
    rig.AddDrive(config);
    TForm1& form = rig.Start();
    if (c.empty_identity) form.Edit1.Text.clear();
    const auto& span = rig.sim.machine.span();
    std::vector<bool> held_while_waiting;
    rig.sim.view.SetProcessMessagesHook([&] { held_while_waiting.push_back(span.Held()); });
    rig.trace().Clear();

    form.BitBtn2Click();

    EXPECT_FALSE(span.Held());
    EXPECT_EQ(span.UnmatchedLeaves(), 0);
    EXPECT_EQ(rig.sim.view.CloseCalls(), 0);  // nobody asked the program to end
    if (c.empty_identity) {
      EXPECT_TRUE(span.Spans().empty());
      continue;
    }
    ASSERT_EQ(span.Spans().size(), 1u);
    const auto& entries = rig.trace().Entries();
    const std::size_t first = span.Spans()[0].first_command;
    // The probes come before it; the stop of the unit is the first command inside.
    ASSERT_LT(first, entries.size());
    EXPECT_GT(first, 0u);
    EXPECT_EQ(entries[first].cdb[0], 0x4E);  // STOP PLAY/SCAN
    EXPECT_EQ(span.Spans()[0].end_command, entries.size());
    for (const bool held : held_while_waiting) EXPECT_TRUE(held);
  }
}

// The drive is the update's alone from the start of the span to its end; a drive that someone
// else holds for itself (mounted) is not updated at all, and the operator is told why.
TEST(StartButton, TheDriveIsHeldForTheUpdateAloneOrTheUpdateDoesNotBegin) {
  for (const bool in_use : {false, true}) {
    SCOPED_TRACE(in_use ? "held elsewhere" : "free");
    UpdateRig rig(true);
    rig.AddDrive();
    auto& nt = rig.sim.machine.nt();
    nt.SetHeldElsewhere('D', in_use);
    TForm1& form = rig.Start();
    const std::size_t before = rig.sim.Lines().size();
    // What the drive's holders were at each command sent within the span.
    std::vector<std::set<char>> claimed_in_span;
    rig.trace().SetListener([&](const sim::TraceEntry&) {
      if (rig.sim.machine.span().Held()) claimed_in_span.push_back(nt.Claimed());
    });

    form.BitBtn2Click();
    rig.trace().SetListener(nullptr);

    EXPECT_TRUE(nt.Claimed().empty());  // given back
    EXPECT_FALSE(rig.sim.machine.span().Held());
    ExpectIdle(form);
    if (in_use) {
      EXPECT_TRUE(claimed_in_span.empty());  // not one command of the update sent
      EXPECT_EQ(rig.LinesSince(before), Lines{kMsgDeviceInUse});
      EXPECT_EQ(rig.sim.machine.system().Messages(),
                Lines{"The requested resource is in use.\r\n\n"});
    } else {
      EXPECT_EQ(rig.LinesSince(before), kSuccess);
      ASSERT_FALSE(claimed_in_span.empty());
      for (const auto& claimed : claimed_in_span) EXPECT_EQ(claimed, std::set<char>{'D'});
    }
  }
}

TEST(StartButton, AnEndAskedForDuringTheUpdateClosesTheWindowAfterIt) {
  UpdateRig rig(true);
  rig.AddDrive();
  TForm1& form = rig.Start();
  const std::size_t before = rig.sim.Lines().size();
  bool asked = false;
  rig.sim.view.SetProcessMessagesHook([&] {
    if (!asked) {
      asked = true;
      EXPECT_FALSE(form.CanClose());
      rig.sim.machine.span().AskToEnd();
    }
  });

  form.BitBtn2Click();

  ASSERT_TRUE(asked);
  // The update ran to its end, with exactly its own lines, and then the window closed.
  EXPECT_EQ(rig.LinesSince(before), kSuccess);
  EXPECT_EQ(rig.sim.machine.restart().RebootRequests(), 1);
  EXPECT_EQ(rig.sim.view.CloseCalls(), 1);
  EXPECT_TRUE(form.CanClose());
}

TEST(AutorunFlow, TwoRunsSwitchOffRestartFlashSwitchOn) {
  LateRig late(1);
  UpdateRig& rig = late.rig;

  // First run: the value goes off and Windows is to be restarted; nothing is flashed, and no
  // failure is claimed.
  TForm1& first = rig.Start({kIdOk, kIdOk});
  std::size_t before = rig.sim.Lines().size();
  first.BitBtn2Click();
  EXPECT_EQ(rig.LinesSince(before), Lines{});
  EXPECT_EQ(late.Value(), 0);
  ASSERT_EQ(rig.sim.view.Boxes().size(), 2u);
  const TMessageBox& box = rig.sim.view.Boxes()[1].Box;
  EXPECT_EQ(box.Text, kAutorunPrompt);
  EXPECT_EQ(box.Buttons, MbButtons::kOkCancel);
  EXPECT_TRUE(box.SystemModal);
  EXPECT_EQ(rig.sim.machine.restart().RebootRequests(), 1);
  EXPECT_TRUE(BankWrites(rig.trace()).empty());
  ExpectIdle(first);

  // After the restart the tool runs again: the value is off already, so the flash goes ahead,
  // and the value is switched back on afterwards.
  TForm1& second = rig.Start({kIdOk, kIdOk});
  before = rig.sim.Lines().size();
  second.BitBtn2Click();
  EXPECT_EQ(rig.LinesSince(before), kSuccess);
  EXPECT_EQ(late.Value(), 1);
  EXPECT_EQ(late.drive->AcceptedTriggers(), 1);
  EXPECT_EQ(rig.sim.machine.restart().RebootRequests(), 2);
  ExpectIdle(second);
}

TEST(AutorunFlow, CancelledRestartLeavesTheValueOff) {
  LateRig late(1);
  TForm1& form = late.rig.Start({kIdOk, kIdCancel});
  form.BitBtn2Click();
  EXPECT_EQ(late.Value(), 0);
  EXPECT_EQ(late.rig.sim.machine.restart().RebootRequests(), 0);
  EXPECT_TRUE(BankWrites(late.rig.trace()).empty());
  EXPECT_EQ(late.rig.LinesSince(6), Lines{});
  ExpectIdle(form);
}

TEST(AutorunFlow, FailedFlashSwitchesTheValueBackOn) {
  sim::DriveConfig config;
  sim::Fault f = sim::Fault::CheckCondition(0x5A, sim::kSenseInvalidField);
  f.target = sim::FaultTarget::kBank;
  f.bank = 0;
  config.faults.push_back(f);
  LateRig late(0, config);
  TForm1& form = late.rig.Start();
  form.BitBtn2Click();
  EXPECT_EQ(late.rig.LinesSince(6),
            (Lines{"Flashing ..", "Status:0x4 ; Err:Flash command(M) has problems.",
                   "Err:Flash Fail!!"}));
  EXPECT_EQ(late.Value(), 1);
  ExpectIdle(form);
}

TEST(AutorunFlow, SettingErrors) {
  // The device key is missing: the message box, the line, nothing flashed.
  {
    UpdateRig rig(false, LateRig::Spec());
    sim::DriveConfig config = DriveWith("OMRA    ", kLateProduct, "1.00", {'W', 'M'});
    rig.AddDrive(config);
    TForm1& form = rig.Start();
    form.BitBtn2Click();
    EXPECT_EQ(rig.LinesSince(6), Lines{"Err:Change Setting Error."});
    EXPECT_EQ(rig.sim.machine.system().Messages(), Lines{"Enum\\SCSI\\ Error"});
    EXPECT_TRUE(BankWrites(rig.trace()).empty());
    ExpectIdle(form);
  }
  // Switching back on is refused after a good flash: the flash does not count as complete.
  {
    LateRig late(0);
    late.rig.sim.machine.registry().SetWritesRefused(true);
    TForm1& form = late.rig.Start();
    form.BitBtn2Click();
    EXPECT_EQ(late.rig.LinesSince(6), (Lines{"Flashing ..", "Err:Change Setting Error."}));
    EXPECT_EQ(late.drive->AcceptedTriggers(), 1);
    ExpectIdle(form);
  }
  // ... and after a failed one both lines appear.
  {
    sim::DriveConfig config;
    config.never_returns = true;
    LateRig late(0, config);
    late.rig.sim.machine.registry().SetWritesRefused(true);
    TForm1& form = late.rig.Start();
    form.BitBtn2Click();
    EXPECT_EQ(late.rig.LinesSince(6),
              (Lines{"Flashing ..", "Time Out Status:2;Status:1;Debug:Trigger_SenseCode:2 : 4 : 7;",
                     "Err:Flash error,time out 120 Sec", "Err:Flash Fail!!",
                     "Err:Change Setting Error."}));
    ExpectIdle(form);
  }
}

// The pass-through path never touches the registry, whatever the drive family.
TEST(AutorunFlow, PassThroughNeverSwitches) {
  UpdateRig rig(true, LateRig::Spec());
  rig.AddDrive(DriveWith("OMRA    ", kLateProduct, "1.00", {'W', 'M'}));
  TForm1& form = rig.Start();
  form.BitBtn2Click();
  EXPECT_EQ(rig.LinesSince(6), kSuccess);
  EXPECT_TRUE(rig.sim.machine.registry().Log().empty());
}

}  // namespace
}  // namespace omra::test
