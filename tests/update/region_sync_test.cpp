// The drive-declared memory region: compared with the image and written back when it differs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/update/update_rig.h"

namespace omra::test {
namespace {

using Pieces = std::vector<std::pair<std::uint16_t, std::size_t>>;  // address, length

// One parameterised case: a drive-declared region (bank, start, length), optional setup of drive
// memory and of the form, and the reads and written pieces the sync is expected to produce.
struct SyncCase {
  const char* name;
  std::uint8_t bank;
  std::uint16_t start;
  std::uint16_t length;
  // Drive memory before the sync, given the bank as the program compares it (`plain`) and as the
  // image stores it (`stored`).
  std::function<void(sim::DriveConfig&, const ByteVector& plain, const ByteVector& stored)> memory;
  std::function<void(TForm1&)> form;
  // Addresses of the memory reads expected, in order; the cases' reads step 256 bytes apart, e.g.
  // 0x1000 then 0x1100 for a 512-byte region, and stop after the first read that differs.
  std::vector<std::uint16_t> reads;
  // Each (address, length) piece expected to be written, in order; when anything differs the cases
  // expect the whole region in 128-byte pieces, e.g. 300 bytes as 128, 128 and 44.
  Pieces writes;
  // Expected dialect flag on every read; only the DVD-ROM case sets it.
  bool dialect_a = false;
};

// Gives each instantiated case its own name in the test output.
std::string CaseName(const testing::TestParamInfo<SyncCase>& info) {
  return info.param.name;
}

// Copies count bytes starting at from, padding with zeros where the source runs out: slicing a
// 4-byte bank from 2 with count 4 gives its last two bytes, then two zeros.
ByteVector Slice(const ByteVector& bank, std::size_t from, std::size_t count) {
  ByteVector out(count, 0);
  for (std::size_t i = 0; i < count && from + i < bank.size(); ++i) out[i] = bank[from + i];
  return out;
}

// Loads drive memory so the given bank matches bytes over [start, start + count), taken from the
// same offsets of bytes.
void Same(sim::DriveConfig& d, std::uint8_t bank, std::uint16_t start, std::size_t count,
          const ByteVector& bytes) {
  d.SetMemory(bank, start, Slice(bytes, start, count));
}

class RegionSync : public testing::TestWithParam<SyncCase> {};

TEST_P(RegionSync, ReadsAndWritesTheRegion) {
  const SyncCase& c = GetParam();
  ImageSpec spec;
  spec.lengths = {0xA520, 0x7960, 0x0300};
  UpdateRig rig(true, spec);
  // The image spec has three banks, so any other bank number, such as 8, uses bank 0's data.
  const std::size_t n = c.bank < 3 ? c.bank : 0;
  const ByteVector plain = PlainBanks(spec)[n];
  // Only plain.size() bytes are copied, so the stored view has the same length as the plain one.
  const std::uint8_t* stored_data = BankData(rig.sim.image_slots.Slot1, n);
  const ByteVector stored(stored_data, stored_data + plain.size());

  sim::DriveConfig config;
  config.SetConfigRegion(c.bank, c.start, c.length);
  // A null memory or form hook leaves that part at its defaults.
  if (c.memory) c.memory(config, plain, stored);
  sim::VirtualDrive& drive = rig.AddDrive(config);
  TForm1& form = rig.Start();
  if (c.form) c.form(form);
  // Taken after Start, so the last check sees only lines the sync adds.
  const std::size_t lines = rig.sim.Lines().size();
  // Cleared so the reads and the vendor-command count below cover the sync alone.
  rig.trace().Clear();

  EXPECT_TRUE(form.Updater().SyncDriveRegion());

  // Exactly one command with these vendor bytes is expected per sync, even where the region is
  // left alone or has length zero.
  EXPECT_EQ(rig.trace().WithVendor(0x38, 0xA3).size(), 1u);
  std::vector<std::uint16_t> reads;
  // Every read must target the case's bank, and the addresses are collected in order for the
  // comparison below.
  for (const auto& r : MemoryReads(rig.trace())) {
    EXPECT_EQ(r.bank, c.bank);
    EXPECT_EQ(r.dialect_a, c.dialect_a);
    reads.push_back(r.address);
  }
  EXPECT_EQ(reads, c.reads);
  Pieces writes;
  for (const auto& w : drive.MemoryWrites()) {
    EXPECT_EQ(w.bank, c.bank);
    writes.emplace_back(w.address, w.data.size());
  }
  EXPECT_EQ(writes, c.writes);
  // What is written is the image's bank as the program compares it (zero beyond its length).
  for (const auto& w : drive.MemoryWrites()) {
    // Bank numbers of 8 or more fall back to index 0 here, unlike the three-bank rule used for the
    // image data.
    const std::size_t length = form.Updater().ImageInfo.BankLength[c.bank < 8 ? c.bank : 0];
    ByteVector expected = Slice(plain, w.address, w.data.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Bytes at or past the bank's length are expected as zeros; with BankLength[2] set to 0,
      // every written byte must be zero.
      if (w.address + i >= length) expected[i] = 0;
    }
    EXPECT_EQ(w.data, expected) << "write at " << w.address;
  }
  EXPECT_EQ(rig.sim.Lines().size(), lines);  // the step never reports
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegionSync,
    testing::Values(SyncCase{"BankEightIsLeftAlone", 8, 0x0100, 0x0100, nullptr, nullptr, {}, {}},
                    SyncCase{"ZeroLength", 0, 0x0100, 0, nullptr, nullptr, {}, {}},
                    SyncCase{"EqualRegion512",
                             0,
                             0x1000,
                             512,
                             [](sim::DriveConfig& d, const ByteVector& plain, const ByteVector&) {
                               // All 512 bytes match, so both reads are made and nothing is
                               // written.
                               Same(d, 0, 0x1000, 512, plain);
                             },
                             nullptr,
                             {0x1000, 0x1100},
                             {}},
                    SyncCase{"Last44BytesDiffer",
                             0,
                             0x2000,
                             300,
                             [](sim::DriveConfig& d, const ByteVector& plain, const ByteVector&) {
                               // Only the first 256 bytes match; the second read, covering the
                               // last 44, differs, and the case expects the whole 300 bytes
                               // rewritten, not just the tail.
                               Same(d, 0, 0x2000, 256, plain);
                             },
                             nullptr,
                             {0x2000, 0x2100},
                             {{0x2000, 128}, {0x2080, 128}, {0x2100, 44}}},
                    SyncCase{
                        "FirstPieceDiffersStopsComparing",
                        0,
                        0x2000,
                        600,
                        nullptr,
                        nullptr,
                        {0x2000},
                        {{0x2000, 128}, {0x2080, 128}, {0x2100, 128}, {0x2180, 128}, {0x2200, 88}}},
                    SyncCase{"SecondReadFailsNothingWritten",
                             0,
                             0x2000,
                             600,
                             [](sim::DriveConfig& d, const ByteVector& plain, const ByteVector&) {
                               Same(d, 0, 0x2000, 256, plain);
                               // The fault is scoped to page 0x38, subpage 0x11; since the first
                               // 256 bytes match and no write is expected, it must be the second
                               // read that fails, and the sync still returns true.
                               sim::Fault f =
                                   sim::Fault::CheckCondition(0x5A, sim::kSenseInvalidField, 2);
                               f.page = 0x38;
                               f.sub = 0x11;
                               d.faults.push_back(f);
                             },
                             nullptr,
                             {0x2000, 0x2100},
                             {}},
                    // A bank whose length is 0: the region is compared with, and written as, zeros.
                    SyncCase{"ZeroLengthBankWritesZeros",
                             2,
                             0x0000,
                             200,
                             nullptr,
                             [](TForm1& f) { f.Updater().ImageInfo.BankLength[2] = 0; },
                             {0x0000},
                             {{0x0000, 128}, {0x0080, 72}}},
                    // A region reaching past the bank is clipped to its end.
                    SyncCase{"RegionPastTheBankIsClipped",
                             0,
                             0xFF00,
                             0x0300,
                             nullptr,
                             nullptr,
                             {0xFF00},
                             {{0xFF00, 128}, {0xFF80, 128}}},
                    // The transform applies for every ScrambleFlag but 0 and 0x20.
                    SyncCase{"ScrambleFlagTwoComparesPlain",
                             0,
                             0x1000,
                             256,
                             [](sim::DriveConfig& d, const ByteVector& plain, const ByteVector&) {
                               // The drive holds the plain view and no write is expected, so flag
                               // 2 must compare against plain bytes.
                               Same(d, 0, 0x1000, 256, plain);
                             },
                             [](TForm1& f) { f.Updater().ImageInfo.ScrambleFlag = 2; },
                             {0x1000},
                             {}},
                    SyncCase{"ScrambleFlagSpaceComparesStored",
                             0,
                             0x1000,
                             256,
                             [](sim::DriveConfig& d, const ByteVector&, const ByteVector& stored) {
                               // Here the drive holds the image's stored bytes, and flag 0x20 must
                               // find them equal.
                               Same(d, 0, 0x1000, 256, stored);
                             },
                             [](TForm1& f) { f.Updater().ImageInfo.ScrambleFlag = 0x20; },
                             {0x1000},
                             {}},
                    SyncCase{"DvdRomReaderReadsDialectA",
                             1,
                             0x0000,
                             256,
                             [](sim::DriveConfig& d, const ByteVector& plain, const ByteVector&) {
                               // Bank 1 from address 0; with DvdRomDrive set, each read must carry
                               // the dialect flag.
                               Same(d, 1, 0x0000, 256, plain);
                             },
                             [](TForm1& f) { f.Updater().DvdRomDrive = true; },
                             {0x0000},
                             {},
                             true}),
    CaseName);

// A block without the marker, or one the drive cannot deliver, skips the step.
TEST(RegionSyncSkips, NoMarkerOrNoBlock) {
  // Runs all four combinations of NT flag and block support; each must return true with no memory
  // read or write.
  for (const bool nt : {true, false}) {
    for (const bool supported : {true, false}) {
      UpdateRig rig(nt);
      sim::DriveConfig config;
      config.SetConfigRegion(0, 0x1000, 0x100);
      // Overwrites byte 1 of the declared block, which here takes the marker away, so even a block
      // the drive can deliver skips the step.
      config.config_block[1] = 0xDC;
      config.config_block_supported = supported;
      sim::VirtualDrive& drive = rig.AddDrive(config);
      TForm1& form = rig.Start();
      rig.trace().Clear();
      // A skipped step still reports success.
      EXPECT_TRUE(form.Updater().SyncDriveRegion());
      EXPECT_TRUE(MemoryReads(rig.trace()).empty());
      EXPECT_TRUE(drive.MemoryWrites().empty());
    }
  }
}

}  // namespace
}  // namespace omra::test
