// Whole updates that succeed, for every drive kind on both paths: what the operator sees and
// what goes over the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/update/update_rig.h"

namespace omra::test {
namespace {

constexpr std::size_t kNoticeLines = 6;

// The long pauses of a plain update: 2 s before the banks, then 3 s around the verify wait.
const std::vector<std::uint32_t> kPlainSleeps = {2000, 3000, 3000, 3000};

struct KindCase {
  const char* name = "";
  bool nt = false;
  sim::DriveKind kind = sim::DriveKind::kCdRw;
  std::array<char, 2> family = {'W', '0'};
  const char* product = "";
  bool dialect_a = false;  // DVD-ROM readers read memory with the other dialect
  bool combo_b = false;    // fixed bank lengths
  std::uint8_t trigger_mode = 4;
  std::vector<std::uint32_t> long_sleeps = kPlainSleeps;
};

std::string CaseName(const testing::TestParamInfo<KindCase>& info) {
  return info.param.name;
}

class FullUpdate : public testing::TestWithParam<KindCase> {};

TEST_P(FullUpdate, FlashesVerifiesAndOffersTheRestart) {
  const KindCase& c = GetParam();
  ImageSpec image;
  image.product = c.product;
  image.family = {static_cast<std::uint8_t>(c.family[0]), static_cast<std::uint8_t>(c.family[1])};
  UpdateRig rig(c.nt, image);
  sim::DriveConfig config = DriveWith("OMRA    ", c.product, "1.00", c.family);
  config.kind = c.kind;
  // As the notice asks, no medium in the drive. A ComboB drive is judged by the sense data the
  // ASPI request block still holds; only the "no medium" answer of the ready test puts a
  // ready-looking triple there after programming.
  if (c.combo_b) config.medium_present = false;
  sim::VirtualDrive& drive = rig.AddDrive(config);
  if (!c.nt && c.family[1] >= 'M') {
    // The late W family on 95/98/Me: the autorun value was switched off by an earlier run.
    const std::string key = std::string("Enum\\SCSI\\OMRA____") + c.product;
    std::string path = key.substr(0, 34) + "1\\INST0";
    for (std::size_t i = 10; i < 35; ++i) {
      if (path[i] == ' ') path[i] = '_';
    }
    rig.sim.machine.registry().AddKey(path);
    rig.sim.machine.registry().SetString(path, "RevisionLevel", "1.00");
    rig.sim.machine.registry().SetBinary(path, "AutoInsertNotification", {0});
  }

  TForm1& form = rig.Start();
  ASSERT_EQ(form.SelDevice.Items.size(), 1u);
  const std::size_t before = rig.sim.Lines().size();
  ASSERT_EQ(before, kNoticeLines);
  rig.trace().Clear();

  form.BitBtn2Click();

  EXPECT_EQ(rig.LinesSince(before),
            (std::vector<std::string>{"Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"}));

  // The bar: 10, 20 from the Start handler, (the special model's design scan,) 0 and 20 before
  // the flash, 40 and 80 for the two banks, 70 before the trigger, 80 after it, 100 with
  // "Flash Complete!!", then the read-back.
  ASSERT_GE(rig.progress.size(), 9u);
  EXPECT_EQ(rig.progress[0], 10);
  EXPECT_EQ(rig.progress[1], 20);
  const std::vector<int> flash_progress = {0, 20, 40, 80, 70, 80, 100};
  const auto at = std::search(rig.progress.begin() + 2, rig.progress.end(), flash_progress.begin(),
                              flash_progress.end());
  ASSERT_NE(at, rig.progress.end());
  if (std::string(c.product).rfind("DRV-0004P", 0) != 0) {
    EXPECT_EQ(at, rig.progress.begin() + 2);
  }

  // The banks: mode 5, selector b, checksum 0, the bank's length (fixed lengths for ComboB).
  const auto banks = BankWrites(rig.trace());
  ASSERT_EQ(banks.size(), 2u);
  const std::array<std::uint16_t, 2> lengths = c.combo_b
                                                   ? std::array<std::uint16_t, 2>{0xFFFE, 0xF000}
                                                   : std::array<std::uint16_t, 2>{0xA520, 0x7960};
  for (std::uint8_t b = 0; b < 2; ++b) {
    const auto& e = banks[b];
    EXPECT_EQ(sim::CdbHex(e).substr(0, 18), "5A 00 38 4F 46 A0 ");
    EXPECT_EQ(e.cdb[6], 5);
    EXPECT_EQ(e.cdb[7], b);
    EXPECT_EQ(Be16At(e, 8), lengths[b]);
    EXPECT_EQ(Be16At(e, 10), 0);
    EXPECT_EQ(e.direction, 16);
    EXPECT_EQ(e.length, lengths[b]);
  }
  const auto& staged_bank1 = drive.MemoryBank(1);
  if (c.combo_b) {
    // Zero beyond the data, the drive's own 16 bytes at E000h.
    EXPECT_EQ(staged_bank1[0x7960], 0);
    EXPECT_EQ(staged_bank1[0xE000], 0xFF);
    EXPECT_EQ(drive.MemoryBank(0)[0xA520], 0);
  }

  // One trigger: mode by path and kind, selector E2h, 128 bytes, the image checksum.
  const auto triggers = Triggers(rig.trace());
  ASSERT_EQ(triggers.size(), 1u);
  EXPECT_EQ(triggers[0].cdb[6], c.trigger_mode);
  EXPECT_EQ(triggers[0].cdb[7], 0xE2);
  EXPECT_EQ(Be16At(triggers[0], 8), 128);
  EXPECT_EQ(triggers[0].length, 128u);
  EXPECT_EQ(Be16At(triggers[0], 10), form.Updater().ImageInfo.Checksum);
  EXPECT_EQ(drive.AcceptedTriggers(), 1);

  EXPECT_EQ(rig.LongSleeps(), c.long_sleeps);

  // Memory reads: bank 1 at E000h before its write, then the read-back of both banks:
  // 166 reads of the 42,272-byte bank (the last at 42,240) and 122 of the 31,072-byte one.
  const auto reads = MemoryReads(rig.trace());
  ASSERT_EQ(reads.size(), 1u + 166u + 122u);
  EXPECT_EQ(reads[0].bank, 1);
  EXPECT_EQ(reads[0].address, 0xE000);
  EXPECT_EQ(reads[166].bank, 0);
  EXPECT_EQ(reads[166].address, 42240);
  EXPECT_EQ(reads[167].bank, 1);
  EXPECT_EQ(reads[167].address, 0);
  for (const auto& r : reads) EXPECT_EQ(r.dialect_a, c.dialect_a);
  // The completion wait asks a ComboB drive nothing but the ready test.
  EXPECT_EQ(rig.trace().Count(0x4A) == 0, c.combo_b);

  // The restart offer: OK only, and the restart asked for.
  ASSERT_EQ(rig.sim.view.Boxes().size(), 2u);  // the start-up question, then the restart
  const TMessageBox& box = rig.sim.view.Boxes()[1].Box;
  EXPECT_EQ(box.Text, "Reboot this computer right now ?");
  EXPECT_EQ(box.Caption, "Warning");
  EXPECT_EQ(box.Buttons, MbButtons::kOk);
  EXPECT_EQ(box.Icon, MbIcon::kWarning);
  EXPECT_TRUE(box.SystemModal);
  EXPECT_EQ(rig.sim.machine.restart().PrivilegeRequests(), 1);
  EXPECT_EQ(rig.sim.machine.restart().RebootRequests(), 1);

  // The window is idle again and could not be closed while the update ran.
  EXPECT_TRUE(form.SelDevice.Enabled);
  EXPECT_TRUE(form.BitBtn2.Enabled);
  EXPECT_TRUE(form.BitBtn3.Enabled);
  EXPECT_TRUE(form.CanClose());
  ASSERT_FALSE(rig.can_close_seen.empty());
  for (const bool can_close : rig.can_close_seen) EXPECT_FALSE(can_close);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, FullUpdate,
                         testing::Values(KindCase{.name = "CdRwNt",
                                                  .nt = true,
                                                  .kind = sim::DriveKind::kCdRw,
                                                  .family = {'W', '0'},
                                                  .product = "DRV-0001P       "},
                                         KindCase{.name = "CdRwAspi",
                                                  .nt = false,
                                                  .kind = sim::DriveKind::kCdRw,
                                                  .family = {'W', '0'},
                                                  .product = "DRV-0001P       "},
                                         KindCase{.name = "DvdRomNt",
                                                  .nt = true,
                                                  .kind = sim::DriveKind::kDvdRom,
                                                  .family = {'W', '0'},
                                                  .product = "DRV-0002P       ",
                                                  .dialect_a = true},
                                         KindCase{.name = "DvdRomAspi",
                                                  .nt = false,
                                                  .kind = sim::DriveKind::kDvdRom,
                                                  .family = {'W', '0'},
                                                  .product = "DRV-0002P       ",
                                                  .dialect_a = true},
                                         KindCase{.name = "ComboBNt",
                                                  .nt = true,
                                                  .kind = sim::DriveKind::kComboB,
                                                  .family = {'B', '1'},
                                                  .product = "DRV-0101B       ",
                                                  .combo_b = true},
                                         KindCase{.name = "ComboBAspi",
                                                  .nt = false,
                                                  .kind = sim::DriveKind::kComboB,
                                                  .family = {'B', '1'},
                                                  .product = "DRV-0101B       ",
                                                  .combo_b = true},
                                         KindCase{.name = "DvdWriterNt",
                                                  .nt = true,
                                                  .kind = sim::DriveKind::kDvdWriter,
                                                  .family = {'W', '0'},
                                                  .product = "DRV-0003P       "},
                                         KindCase{.name = "DvdWriterAspi",
                                                  .nt = false,
                                                  .kind = sim::DriveKind::kDvdWriter,
                                                  .family = {'W', '0'},
                                                  .product = "DRV-0003P       ",
                                                  .trigger_mode = 5,
                                                  .long_sleeps = {2000, 25000, 25000, 3000, 3000}},
                                         KindCase{.name = "LateWNt",
                                                  .nt = true,
                                                  .kind = sim::DriveKind::kCdRw,
                                                  .family = {'W', 'M'},
                                                  .product = "DRV-0201W       "},
                                         KindCase{.name = "LateWAspi",
                                                  .nt = false,
                                                  .kind = sim::DriveKind::kCdRw,
                                                  .family = {'W', 'M'},
                                                  .product = "DRV-0201W       ",
                                                  .trigger_mode = 5,
                                                  .long_sleeps = {2000, 30000, 3000, 3000}},
                                         KindCase{.name = "SpecialModelNt",
                                                  .nt = true,
                                                  .kind = sim::DriveKind::kCdRw,
                                                  .family = {'W', '0'},
                                                  .product = "DRV-0004P       "},
                                         KindCase{.name = "SpecialModelAspi",
                                                  .nt = false,
                                                  .kind = sim::DriveKind::kCdRw,
                                                  .family = {'W', '0'},
                                                  .product = "DRV-0004P       "}),
                         CaseName);

}  // namespace
}  // namespace omra::test
