#pragma once
// The three updates the benchmarks time: the demo, the special model (whose update scans the
// drive's running firmware position by position) and an image of eight full banks.
// The Windows builds have no benchmark library: their timing loop takes the cases alone.
#if __has_include(<benchmark/benchmark.h>)
#include <benchmark/benchmark.h>
#define OMRA_BENCH_LIBRARY 1
#endif

#include <algorithm>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/form1.h"
#include "image/ofs_builder.h"
#include "programs/run_program.h"
#include "sim/virtual_machine.h"

namespace omra::bench {

enum class UpdateCase { kDemo, kSpecialModel, kEightFullBanks };

inline const char* CaseName(UpdateCase c) {
  switch (c) {
    case UpdateCase::kDemo:
      return "demo";
    case UpdateCase::kSpecialModel:
      return "special_model";
    case UpdateCase::kEightFullBanks:
      return "eight_full_banks";
  }
  return "?";
}

// The image of a case and the drive it fits.
struct CaseSetup {
  ByteVector image;
  sim::DriveConfig drive;
};

inline CaseSetup MakeCase(UpdateCase c) {
  CaseSetup setup;
  setup.drive.vendor = "OMRA    ";
  setup.drive.revision = "1.00";
  setup.drive.family = {'W', '0'};
  setup.drive.kind = sim::DriveKind::kCdRw;
  setup.drive.dialect = sim::MemoryDialect::kB;
  switch (c) {
    case UpdateCase::kDemo:
      setup.drive.product = "DRV-0001P       ";
      setup.image = BuildDemoImage();
      break;
    case UpdateCase::kSpecialModel: {
      setup.drive.product = "DRV-0004P       ";
      const auto block = MakeIdentityBlock("OMRA    ", "DRV-0004P       ", "1.10", {'W', '0'});
      setup.image = BuildOfsImage({MakePlainBank0(block, /*design_marker=*/false)}, true);
      break;
    }
    case UpdateCase::kEightFullBanks: {
      setup.drive.product = "DRV-0001P       ";
      const auto block = MakeIdentityBlock("OMRA    ", "DRV-0001P       ", "1.10", {'W', '0'});
      std::vector<ByteVector> banks{MakePlainBank0(block, false, kMaxBankLength)};
      for (std::size_t b = 1; b < 8; ++b) {
        ByteVector bank(kMaxBankLength);
        for (std::size_t i = 0; i < bank.size(); ++i) {
          bank[i] = static_cast<std::uint8_t>((i * 7 + b * 13) & 0xFF);
        }
        banks.push_back(std::move(bank));
      }
      setup.image = BuildOfsImage(banks, /*scramble=*/false);
      break;
    }
  }
  return setup;
}

// Output that goes nowhere (the console view writes every line and bar step).
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char* /*s*/, std::streamsize n) override { return n; }
};

#ifdef OMRA_BENCH_LIBRARY
inline void RegisterCases(benchmark::internal::Benchmark* b) {
  for (UpdateCase c : {UpdateCase::kDemo, UpdateCase::kSpecialModel, UpdateCase::kEightFullBanks}) {
    b->Arg(static_cast<int>(c));
  }
}
#endif

// The fastest of the repetitions, beside the median that the library reports.
inline double Min(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// One whole run of the case's update, drawn by `view`: true when it ended verified (the program
// asked for the restart).
inline bool RunVerifiedUpdate(const CaseSetup& setup, IProgramView& view) {
  sim::VirtualMachine machine;
  machine.AddDriveAtLetter('D', setup.drive);
  TImageSlots images{};
  images.Slot1 = setup.image.data();
  RunProgram(machine.platform(), view, images);
  return machine.restart().RebootRequests() == 1;
}

}  // namespace omra::bench
