// The bank transfer, the trigger with its recovery, the judgement of the drive's answer and the
// wait for the drive to come back, run on its own after start-up.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/update/update_rig.h"

namespace omra::test {
namespace {

using Lines = std::vector<std::string>;
using TriggerList = std::vector<std::pair<int, int>>;  // mode, selector

constexpr std::uint8_t kTur = 0x00;

sim::Fault VendorFault(std::uint8_t page, std::uint8_t sub, sim::Sense sense) {
  sim::Fault f = sim::Fault::CheckCondition(0x5A, sense);
  f.page = page;
  f.sub = sub;
  return f;
}

struct FlashCase {
  const char* name = "";
  bool nt = false;
  // Adds faults and behaviour; `turs` is the number of ready tests start-up sends.
  std::function<void(sim::DriveConfig&, int turs)> drive = nullptr;
  std::function<void(TForm1&)> flags = nullptr;
  bool result = false;
  Lines lines = {};
  TriggerList triggers = {};
  std::size_t bank_writes = 2;
  std::optional<std::vector<std::uint32_t>> long_sleeps = std::nullopt;
};

std::string CaseName(const testing::TestParamInfo<FlashCase>& info) {
  return info.param.name;
}

// How many ready tests the start-up sends before the flash (so that a fault can hit the first
// one after the trigger).
int TursDuringStartup(bool nt) {
  UpdateRig rig(nt);
  rig.AddDrive();
  rig.Start();
  return static_cast<int>(rig.trace().Count(kTur));
}

class FlashBanksOutcome : public testing::TestWithParam<FlashCase> {};

TEST_P(FlashBanksOutcome, ReportsAndSendsAsExpected) {
  const FlashCase& c = GetParam();
  UpdateRig rig(c.nt);
  sim::DriveConfig config;
  if (c.drive) c.drive(config, TursDuringStartup(c.nt));
  rig.AddDrive(config);
  TForm1& form = rig.Start();
  if (c.flags) c.flags(form);
  const std::size_t before = rig.sim.Lines().size();
  rig.trace().Clear();

  EXPECT_EQ(form.Updater().FlashBanks(), c.result);

  EXPECT_EQ(rig.LinesSince(before), c.lines);
  EXPECT_EQ(BankWrites(rig.trace()).size(), c.bank_writes);
  TriggerList triggers;
  for (const auto& t : Triggers(rig.trace())) triggers.emplace_back(t.cdb[6], t.cdb[7]);
  EXPECT_EQ(triggers, c.triggers);
  if (c.long_sleeps) {
    EXPECT_EQ(rig.LongSleeps(), *c.long_sleeps);
  }
}

const TriggerList kOneTrigger = {{4, 0xE2}};

INSTANTIATE_TEST_SUITE_P(
    Rows, FlashBanksOutcome,
    testing::Values(
        // The drive cannot show the 16 bytes at E000h of bank 1: nothing after bank 0.
        FlashCase{.name = "Bank1ReadFailsNt",
                  .nt = true,
                  .drive =
                      [](sim::DriveConfig& d, int) {
                        d.faults.push_back(VendorFault(0x38, 0x11, sim::kSenseInvalidField));
                      },
                  .lines = {"Err:The firmware is not support this device!!(11)"},
                  .bank_writes = 1},
        FlashCase{.name = "Bank1ReadFailsAspiDialectA",
                  .drive = [](sim::DriveConfig& d, int) { d.dialect = sim::MemoryDialect::kB; },
                  .flags = [](TForm1& f) { f.Updater().DvdRomDrive = true; },
                  .lines = {"Err:The firmware is not support this device!!(11)"},
                  .bank_writes = 1},
        // A bank command that fails ends the transfer; no trigger follows.
        FlashCase{.name = "BankWriteFailsNt",
                  .nt = true,
                  .drive =
                      [](sim::DriveConfig& d, int) {
                        sim::Fault f = sim::Fault::CheckCondition(0x5A, sim::kSenseInvalidField);
                        f.target = sim::FaultTarget::kBank;
                        f.bank = 1;
                        d.faults.push_back(f);
                      },
                  .lines = {"Status:0x2 ; Err:Flash command(M) has problems."}},
        FlashCase{.name = "BankWriteFailsAspi",
                  .drive =
                      [](sim::DriveConfig& d, int) {
                        sim::Fault f = sim::Fault::CheckCondition(0x5A, sim::kSenseInvalidField);
                        f.target = sim::FaultTarget::kBank;
                        f.bank = 0;
                        d.faults.push_back(f);
                      },
                  .lines = {"Status:0x4 ; Err:Flash command(M) has problems."},
                  .bank_writes = 1},
        // Pass-through judgement: keys 0, 2 and 6 pass, everything else fails.
        FlashCase{.name = "NtUnitAttentionPasses",
                  .nt = true,
                  .drive =
                      [](sim::DriveConfig& d, int turs) {
                        d.faults.push_back(
                            sim::Fault::CheckCondition(kTur, sim::kSensePowerOnReset, turs + 1));
                      },
                  .result = true,
                  .triggers = kOneTrigger,
                  .long_sleeps = std::vector<std::uint32_t>{2000, 3000}},
        FlashCase{.name = "NtMediumErrorFails",
                  .nt = true,
                  .drive =
                      [](sim::DriveConfig& d, int turs) {
                        d.faults.push_back(
                            sim::Fault::CheckCondition(kTur, sim::Sense{3, 0x11, 0x00}, turs + 1));
                      },
                  .lines = {"Status:1;SenseCode:3 : 11 : 0 (01);", "Err:Flash Fail."},
                  .triggers = kOneTrigger},
        FlashCase{.name = "NtIllegalRequestFails",
                  .nt = true,
                  .drive =
                      [](sim::DriveConfig& d, int turs) {
                        d.faults.push_back(
                            sim::Fault::CheckCondition(kTur, sim::kSenseInvalidField, turs + 1));
                      },
                  .lines = {"Status:1;SenseCode:5 : 24 : 0 (01);", "Err:Flash Fail."},
                  .triggers = kOneTrigger},
        // ASPI judgement: only key 5 with both ASC and ASCQ set fails.
        FlashCase{.name = "AspiInvalidFieldPasses",
                  .drive =
                      [](sim::DriveConfig& d, int turs) {
                        d.faults.push_back(
                            sim::Fault::CheckCondition(kTur, sim::kSenseInvalidField, turs + 1));
                      },
                  .result = true,
                  .triggers = kOneTrigger},
        FlashCase{.name = "AspiBadChecksumFails",
                  .drive =
                      [](sim::DriveConfig& d, int turs) {
                        d.faults.push_back(
                            sim::Fault::CheckCondition(kTur, sim::kSenseBadChecksum, turs + 1));
                      },
                  .lines = {"Status:1;SenseCode:5 : 26 : 2;", "Err:Flash Fail."},
                  .triggers = kOneTrigger},
        // Recovery: the drive wants the other selector. No 15 s pause on pass-through.
        FlashCase{.name = "NtRecoveryWithAltSelector",
                  .nt = true,
                  .drive = [](sim::DriveConfig& d, int) { d.require_alt_selector = true; },
                  .result = true,
                  .triggers = {{4, 0xE2}, {5, 0xE2}, {5, 0xF2}},
                  .long_sleeps = std::vector<std::uint32_t>{2000, 3000}},
        FlashCase{.name = "AspiRecoveryWithAltSelector",
                  .drive = [](sim::DriveConfig& d, int) { d.require_alt_selector = true; },
                  .result = true,
                  .triggers = {{4, 0xE2}, {5, 0xE2}, {5, 0xF2}},
                  .long_sleeps = std::vector<std::uint32_t>{2000, 3000, 12000}},
        FlashCase{.name = "AspiRecoverySpecialModel",
                  .drive = [](sim::DriveConfig& d, int) { d.require_alt_selector = true; },
                  .flags = [](TForm1& f) { f.Updater().SpecialModel = true; },
                  .result = true,
                  .triggers = {{4, 0xE2}, {5, 0xE2}, {5, 0xF2}},
                  .long_sleeps = std::vector<std::uint32_t>{2000, 3000, 10000}},
        // Recovery: the drive refuses mode 4 and takes mode 5.
        FlashCase{.name = "NtRecoveryWithMode5",
                  .nt = true,
                  .drive = [](sim::DriveConfig& d, int) { d.reject_mode4_trigger = true; },
                  .result = true,
                  .triggers = {{4, 0xE2}, {5, 0xE2}},
                  .long_sleeps = std::vector<std::uint32_t>{2000, 3000, 15000}},
        FlashCase{.name = "AspiRecoveryWithMode5",
                  .drive = [](sim::DriveConfig& d, int) { d.reject_mode4_trigger = true; },
                  .result = true,
                  .triggers = {{4, 0xE2}, {5, 0xE2}},
                  .long_sleeps = std::vector<std::uint32_t>{2000, 3000, 12000}},
        // A refused trigger whose key is not 5 goes straight to the judgement.
        FlashCase{.name = "NtTriggerBusyNoRecovery",
                  .nt = true,
                  .drive = [](sim::DriveConfig& d,
                              int) { d.faults.push_back(sim::Fault::Trigger(sim::kSenseBusy)); },
                  .result = true,
                  .triggers = kOneTrigger},
        // The drive never comes back: the time-out lines of each path.
        FlashCase{.name = "NtTimeOut",
                  .nt = true,
                  .drive = [](sim::DriveConfig& d, int) { d.never_returns = true; },
                  .lines = {"Time Out Status:1;Debug:Trigger_SenseCode:2 : 4 : 7;",
                            "Err:Flash error,time out 120 Sec"},
                  .triggers = kOneTrigger},
        FlashCase{.name = "AspiTimeOut",
                  .drive = [](sim::DriveConfig& d, int) { d.never_returns = true; },
                  .lines = {"Time Out Status:2;Status:1;Debug:Trigger_SenseCode:2 : 4 : 7;",
                            "Err:Flash error,time out 120 Sec"},
                  .triggers = kOneTrigger},
        // More than eight banks: refused before any command.
        FlashCase{.name = "BankCountAboveEight",
                  .nt = true,
                  .flags = [](TForm1& f) { f.Updater().ImageInfo.BankCount = 9; },
                  .lines = {"Err:Image Error, bank count above 8 !!"},
                  .bank_writes = 0,
                  .long_sleeps = std::vector<std::uint32_t>{}}),
    CaseName);

// The wait: a drive without a medium ends it on the first "medium not present" answer, and a
// drive that stays busy is given just over 120 seconds of wall-clock time.
TEST(FlashBanksWait, NoMediumEndsTheWaitAtOnce) {
  UpdateRig rig(true);
  sim::DriveConfig config;
  config.medium_present = false;
  sim::VirtualDrive& drive = rig.AddDrive(config);
  TForm1& form = rig.Start();
  rig.trace().Clear();
  ASSERT_TRUE(form.Updater().FlashBanks());
  // The drive answers 2/3A as soon as programming ends; one more ready test follows.
  const auto turs = rig.trace().WithOpcode(kTur);
  ASSERT_GE(turs.size(), 2u);
  EXPECT_EQ(turs[turs.size() - 2].sense, sim::kSenseNoMedium);
  EXPECT_GE(turs[turs.size() - 2].time_ms, drive.ProgrammingEndsAtMs());
  EXPECT_LT(turs[turs.size() - 2].time_ms, drive.ProgrammingEndsAtMs() + 1000);
  EXPECT_EQ(rig.progress.back(), 80);
}

TEST(FlashBanksWait, TimesOutJustAfter120Seconds) {
  for (const bool nt : {true, false}) {
    UpdateRig rig(nt);
    sim::DriveConfig config;
    config.never_returns = true;
    rig.AddDrive(config);
    TForm1& form = rig.Start();
    const long processed_before = rig.sim.view.ProcessMessagesCount();
    rig.trace().Clear();
    ASSERT_FALSE(form.Updater().FlashBanks());
    const sim::TraceEntry trigger = Triggers(rig.trace()).at(0);
    const auto turs = rig.trace().WithOpcode(kTur);
    ASSERT_FALSE(turs.empty());
    // The wait starts 3 s after the trigger; the last poll comes after more than 120 s.
    const std::uint64_t waited = turs.back().time_ms - (trigger.time_ms + 3000);

    EXPECT_GT(waited, 120000u) << nt;
    EXPECT_LE(waited, 121000u) << nt;
    // One poll a second, with the window's messages processed between them.
    EXPECT_GE(rig.sim.view.ProcessMessagesCount() - processed_before, 120) << nt;
  }
}

// Bytes are sent as stored unless ScrambleFlag is exactly 1.
TEST(FlashBanksPayload, OnlyScrambleFlagOneTransforms) {
  for (const std::uint8_t flag : {0, 2, 0x20}) {
    ImageSpec spec;
    spec.scramble = false;
    UpdateRig rig(true, spec);
    sim::DriveConfig config;
    config.check_trigger_checksum = false;
    sim::VirtualDrive& drive = rig.AddDrive(config);
    TForm1& form = rig.Start();
    form.Updater().ImageInfo.ScrambleFlag = flag;
    ASSERT_TRUE(form.Updater().FlashBanks()) << int{flag};
    const auto plain = PlainBanks(spec);
    for (std::size_t b = 0; b < plain.size(); ++b) {
      EXPECT_TRUE(std::equal(plain[b].begin(), plain[b].end(), drive.MemoryBank(b).begin()))
          << int{flag} << " bank " << b;
    }
  }
}

TEST(FlashBanksPayload, LongBank1NeedsNoDriveMemory) {
  ImageSpec spec;
  spec.lengths = {0x1000, 0xE000};
  UpdateRig rig(true, spec);
  rig.AddDrive();
  TForm1& form = rig.Start();
  rig.trace().Clear();
  ASSERT_TRUE(form.Updater().FlashBanks());
  EXPECT_TRUE(MemoryReads(rig.trace()).empty());
  const auto banks = BankWrites(rig.trace());
  ASSERT_EQ(banks.size(), 2u);
  EXPECT_EQ(banks[1].length, 0xE000u);
}

}  // namespace
}  // namespace omra::test
