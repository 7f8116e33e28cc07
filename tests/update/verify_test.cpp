// The completion wait and the read-back checksum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/update/update_rig.h"

namespace omra::test {
namespace {

constexpr std::uint8_t kTur = 0x00;
constexpr std::uint8_t kRequestSense = 0x03;
constexpr std::uint8_t kEventStatus = 0x4A;

std::vector<std::uint8_t> Opcodes(const sim::Trace& trace) {
  std::vector<std::uint8_t> out;
  for (const auto& e : trace.Entries()) out.push_back(e.cdb[0]);
  return out;
}

// One poll of a ready drive: which commands it sends, by path and drive kind.
struct PollCase {
  const char* name;
  bool nt;
  bool combo_b;
  bool design;
  std::vector<std::uint8_t> opcodes;
};

class ReadyPoll : public testing::TestWithParam<PollCase> {};

TEST_P(ReadyPoll, ReadyDriveAnswersOnTheFirstPoll) {
  const PollCase& c = GetParam();
  UpdateRig rig(c.nt);
  rig.AddDrive();
  TForm1& form = rig.Start();
  form.Updater().ComboDriveB = c.combo_b;
  form.Updater().DesignImage = c.design;
  rig.trace().Clear();
  EXPECT_TRUE(form.Updater().WaitDriveReady());
  EXPECT_EQ(Opcodes(rig.trace()), c.opcodes);
  for (const auto& e : rig.trace().WithOpcode(kEventStatus)) {
    EXPECT_EQ(e.cdb[4], 0x10);  // media class
    EXPECT_EQ(Be16At(e, 7), 8);
  }
  EXPECT_EQ(rig.sim.machine.system().Sleeps(), (std::vector<std::uint32_t>{100}));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ReadyPoll,
    testing::Values(PollCase{"Nt", true, false, false, {kTur, kEventStatus}},
                    PollCase{"NtComboB", true, true, false, {kTur}},
                    PollCase{"Aspi", false, false, false, {kTur, kRequestSense, kEventStatus}},
                    PollCase{"AspiComboB", false, true, false, {kTur}},
                    PollCase{"AspiDesignImage", false, false, true, {kTur, kEventStatus}}),
    [](const testing::TestParamInfo<PollCase>& p) { return std::string(p.param.name); });

// Tray and sense combinations of a drive that is not busy.
TEST(ReadyWait, TrayOpenIsNotReadyUntilItCloses) {
  for (const bool nt : {true, false}) {
    UpdateRig rig(nt);
    sim::DriveConfig config;
    config.tray_open = true;  // reads as 2/3A/02 with the open bit in the media status
    sim::VirtualDrive& drive = rig.AddDrive(config);
    TForm1& form = rig.Start();
    // Closes the tray after the tenth poll.
    int polls = 0;
    rig.sim.view.SetProcessMessagesHook([&] {
      if (++polls == 10) drive.config().tray_open = false;
    });
    EXPECT_TRUE(form.Updater().WaitDriveReady()) << nt;
    EXPECT_EQ(polls, 10) << nt;
  }
}

TEST(ReadyWait, GivesUpAfter300Polls) {
  UpdateRig rig(true);
  sim::DriveConfig config;
  config.tray_open = true;
  rig.AddDrive(config);
  TForm1& form = rig.Start();
  rig.trace().Clear();
  const long processed = rig.sim.view.ProcessMessagesCount();
  EXPECT_FALSE(form.Updater().WaitDriveReady());
  EXPECT_EQ(rig.trace().Count(kTur), 300u);
  EXPECT_EQ(rig.sim.view.ProcessMessagesCount() - processed, 300);
}

TEST(ReadyWait, NoMediumWithTheTrayClosedIsReady) {
  UpdateRig rig(true);
  sim::DriveConfig config;
  config.medium_present = false;
  rig.AddDrive(config);
  TForm1& form = rig.Start();
  rig.trace().Clear();
  EXPECT_TRUE(form.Updater().WaitDriveReady());
  EXPECT_EQ(rig.trace().Count(kTur), 1u);
}

// A failed event request counts as a closed tray: the sense data alone decide.
TEST(ReadyWait, FailedEventRequestLeavesTheDecisionToTheSense) {
  UpdateRig rig(true);
  sim::DriveConfig config;
  config.tray_open = true;
  config.faults.push_back(sim::Fault::CheckCondition(kEventStatus, sim::kSenseInvalidOpcode, 0));
  rig.AddDrive(config);
  TForm1& form = rig.Start();
  rig.trace().Clear();
  EXPECT_TRUE(form.Updater().WaitDriveReady());
  EXPECT_EQ(rig.trace().Count(kTur), 1u);
}

// The read-back: 256-byte reads, a partial last read, no read for an empty bank.
TEST(ReadBack, SumsTheBankBytesOverTheirLengths) {
  for (const bool dvd_rom : {false, true}) {
    UpdateRig rig(true);
    sim::DriveConfig config;
    config.FillDriveMemory(0x01);
    config.SetMemory(0, 0x0100, {0x10, 0x20});  // 0x0100 is read, 0x0101 lies past the length
    config.SetMemory(2, 0x00FF, {0x80});
    rig.AddDrive(config);
    TForm1& form = rig.Start();
    form.Updater().DvdRomDrive = dvd_rom;
    form.Updater().ImageInfo.BankCount = 3;
    form.Updater().ImageInfo.BankLength = {0x0101, 0, 0x0100};
    rig.trace().Clear();
    const long repaints = rig.sim.view.RepaintCount(ControlId::kProgressBar1);

    // Bank 0: 0x100 bytes of 1 and 0x10; bank 2: 0xFF bytes of 1 and 0x80.
    EXPECT_EQ(form.Updater().ReadBackChecksum(), 0x100 + 0x10 + 0xFF + 0x80);

    std::vector<std::pair<int, int>> reads;
    for (const auto& r : MemoryReads(rig.trace())) {
      EXPECT_EQ(r.dialect_a, dvd_rom);
      reads.emplace_back(r.bank, r.address);
    }
    EXPECT_EQ(reads, (std::vector<std::pair<int, int>>{{0, 0}, {0, 0x100}, {2, 0}}));
    // The bar ends on the last bank's range at the last address read.
    EXPECT_EQ(form.ProgressBar1.Min, 0);
    EXPECT_EQ(form.ProgressBar1.Max, 0x100);
    EXPECT_EQ(form.ProgressBar1.Position, 0);
    EXPECT_EQ(rig.sim.view.RepaintCount(ControlId::kProgressBar1) - repaints, 3);
  }
}

TEST(ReadBack, SumIsSixteenBits) {
  UpdateRig rig(true);
  sim::DriveConfig config;
  config.FillDriveMemory(0xFF);
  rig.AddDrive(config);
  TForm1& form = rig.Start();
  form.Updater().ImageInfo.BankCount = 2;
  form.Updater().ImageInfo.BankLength = {0xFFFF, 0xFFFF};
  EXPECT_EQ(form.Updater().ReadBackChecksum(), static_cast<int>((0xFFu * 0x1FFFEu) & 0xFFFFu));
}

// Whole updates whose verification fails.
struct VerifyCase {
  const char* name;
  std::optional<std::uint16_t> checksum;  // image checksum in place of the true sum
  int failing_read;                       // n-th memory read that fails (0: none)
  std::uint32_t tray_open_after_ms;
};

class VerifyFails : public testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyFails, FlashCompleteThenVerifyNg) {
  const VerifyCase& c = GetParam();
  ImageSpec spec;
  spec.checksum = c.checksum;
  UpdateRig rig(true, spec);
  sim::DriveConfig config;
  config.check_trigger_checksum = false;
  config.tray_open_after_ms = c.tray_open_after_ms;
  if (c.failing_read != 0) {
    sim::Fault f = sim::Fault::CheckCondition(0x5A, sim::kSenseInvalidField, c.failing_read);
    f.page = 0x38;
    f.sub = 0x11;
    config.faults.push_back(f);
  }
  rig.AddDrive(config);
  TForm1& form = rig.Start();
  const std::size_t before = rig.sim.Lines().size();
  form.BitBtn2Click();
  EXPECT_EQ(rig.LinesSince(before),
            (std::vector<std::string>{"Flashing ..", "Flash Complete!!", "Err:Verify NG !!"}));
  EXPECT_EQ(rig.sim.view.Boxes().size(), 1u);  // no restart offer
  EXPECT_EQ(rig.sim.machine.restart().RebootRequests(), 0);
  EXPECT_TRUE(form.BitBtn2.Enabled);
  EXPECT_TRUE(form.SelDevice.Enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, VerifyFails,
    testing::Values(VerifyCase{"ChecksumMismatch", std::uint16_t{0x1234}, 0, 0},
                    // The first read-back read fails (the bank-1 read of the transfer was the first
                    // read): an image checksum of 0 must not pass on the 0 of a failed read.
                    VerifyCase{"ReadFailsWithChecksumZero", std::uint16_t{0}, 2, 0},
                    VerifyCase{"ReadFailsLaterInTheBank", std::nullopt, 50, 0},
                    // The tray stays open longer than the 300 polls.
                    VerifyCase{"NeverReady", std::nullopt, 0, 60000}),
    [](const testing::TestParamInfo<VerifyCase>& p) { return std::string(p.param.name); });

TEST(VerifyBankCount, RefusesMoreThanEightBanks) {
  UpdateRig rig(true);
  rig.AddDrive();
  TForm1& form = rig.Start();
  form.Updater().ImageInfo.BankCount = 9;
  const std::size_t before = rig.sim.Lines().size();
  rig.trace().Clear();
  EXPECT_FALSE(form.Updater().VerifyFlash());
  EXPECT_EQ(rig.LinesSince(before),
            (std::vector<std::string>{"Err:Image Error, bank count above 8 !!"}));
  EXPECT_TRUE(rig.trace().Entries().empty());
}

}  // namespace
}  // namespace omra::test
