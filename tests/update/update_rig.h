#pragma once
// A window on the simulator set up for whole updates: images of chosen banks, the progress the
// bar went through, and what the trace says about the vendor commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/ofs_builder.h"
#include "platform/bytes.h"
#include "sim/trace.h"
#include "tests/support/sim_form.h"

namespace omra::test {

struct ImageSpec {
  std::string vendor = "OMRA    ";
  std::string product = "DRV-0001P       ";
  std::string revision = "1.10";
  std::array<std::uint8_t, 2> family = {'W', '0'};
  std::vector<std::size_t> lengths = {0xA520, 0x7960};  // 42,272 and 31,072 bytes
  bool scramble = true;
  bool design = false;
  std::optional<std::uint16_t> checksum;  // default: the sum of the plain banks
};

// Plain banks: bank 0 with the identity block, the others a filler that starts with the
// transform's start byte (so that the scrambled image unscrambles to it).
inline std::vector<ByteVector> PlainBanks(const ImageSpec& spec) {
  std::vector<ByteVector> banks;
  const auto block = MakeIdentityBlock(spec.vendor, spec.product, spec.revision, spec.family);
  for (std::size_t b = 0; b < spec.lengths.size(); ++b) {
    if (b == 0) {
      banks.push_back(MakePlainBank0(block, spec.design, spec.lengths[0]));
      continue;
    }
    ByteVector bank(spec.lengths[b]);
    for (std::size_t i = 0; i < bank.size(); ++i) {
      bank[i] = static_cast<std::uint8_t>(i * 7 + b * 13 + 1);
    }
    if (!bank.empty()) bank[0] = 0x5A;
    banks.push_back(std::move(bank));
  }
  return banks;
}

inline ByteVector BuildImage(const ImageSpec& spec) {
  std::string error;
  ByteVector image = BuildOfsImage(PlainBanks(spec), spec.scramble, spec.checksum, &error);
  if (image.empty()) ADD_FAILURE() << "image not built: " << error;
  return image;
}

inline std::uint16_t Be16At(const sim::TraceEntry& e, std::size_t offset) {
  return GetBe16(e.cdb.data() + offset);
}

// Every bank write (FlashWrite with a selector below E0h) and every trigger, in order.
inline std::vector<sim::TraceEntry> BankWrites(const sim::Trace& trace) {
  std::vector<sim::TraceEntry> out;
  for (const auto& e : trace.WithVendor(0x38, 0xA0)) {
    if (e.cdb[7] < 0xE0) out.push_back(e);
  }
  return out;
}
inline std::vector<sim::TraceEntry> Triggers(const sim::Trace& trace) {
  std::vector<sim::TraceEntry> out;
  for (const auto& e : trace.WithVendor(0x38, 0xA0)) {
    if (e.cdb[7] >= 0xE0) out.push_back(e);
  }
  return out;
}
// Memory reads in either dialect, as (bank, address).
struct MemoryRead {
  std::uint8_t bank = 0;
  std::uint16_t address = 0;
  bool dialect_a = false;
  std::uint64_t time_ms = 0;
};
inline std::vector<MemoryRead> MemoryReads(const sim::Trace& trace) {
  std::vector<MemoryRead> out;
  for (const auto& e : trace.Entries()) {
    if (e.cdb[0] != 0x5A) continue;
    if (e.cdb[2] == 0x32 && e.cdb[5] == 0x10) {
      out.push_back({e.cdb[8], Be16At(e, 6), true, e.time_ms});
    } else if (e.cdb[2] == 0x38 && e.cdb[5] == 0x11) {
      out.push_back({e.cdb[9], Be16At(e, 6), false, e.time_ms});
    }
  }
  return out;
}

// The simulator window with the progress positions recorded (repeats of the same position
// collapsed) and the window's closability seen from inside the update's waits.
class UpdateRig {
 public:
  explicit UpdateRig(bool nt_family, const ImageSpec& image = {}) : sim(nt_family) {
    sim.SetSlots(BuildImage(image));
  }

  SimForm sim;
  std::vector<int> progress;
  std::vector<bool> can_close_seen;

  sim::VirtualDrive& AddDrive(sim::DriveConfig config = {}) { return sim.AddDrive(config); }

  TForm1& Start(std::vector<int> answers = {}) {
    TForm1& form = sim.Start(std::move(answers));
    sim.view.SetControlHook([this](ControlId id) {
      if (id != ControlId::kProgressBar1) return;
      const int position = sim.form->ProgressBar1.Position;
      if (progress.empty() || progress.back() != position) progress.push_back(position);
    });
    sim.view.SetProcessMessagesHook([this] { can_close_seen.push_back(sim.form->CanClose()); });
    return form;
  }

  TForm1& form() { return *sim.form; }
  sim::Trace& trace() { return sim.machine.trace(); }
  // The lines added after the start-up notice.
  std::vector<std::string> LinesSince(std::size_t first) const {
    const auto& lines = sim.Lines();
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())),
            lines.end()};
  }
  // Pauses of a second and more, in order.
  std::vector<std::uint32_t> LongSleeps() {
    std::vector<std::uint32_t> out;
    for (const std::uint32_t ms : sim.machine.system().Sleeps()) {
      if (ms >= 2000) out.push_back(ms);
    }
    return out;
  }
};

}  // namespace omra::test
