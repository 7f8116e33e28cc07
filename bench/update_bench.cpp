// The update on the virtual clock as the terminal shows it: the program's own cost, without the
// pauses the drive needs (they take no time on the virtual clock).
#include <benchmark/benchmark.h>

#include <ostream>

#include "atapi/tatapi.h"
#include "bench/update_cases.h"
#include "programs/run_program.h"
#include "ui/console/console_view.h"

namespace omra::bench {
namespace {

ConsoleOptions Scripted(std::ostream& out) {
  ConsoleOptions options;
  options.out = &out;
  options.script.answers = {kIdOk, kIdOk};  // the confirmation, the restart offer
  options.script.actions = std::vector<std::string>{"start"};
  return options;
}

// From the drive scan to the restart offer: the whole program on one matching drive.
void BM_UpdateHeadless(benchmark::State& state) {
  const auto which = static_cast<UpdateCase>(state.range(0));
  const CaseSetup setup = MakeCase(which);
  NullBuffer sink;
  std::ostream out(&sink);
  for (auto _ : state) {
    ConsoleView view(Scripted(out));
    if (!RunVerifiedUpdate(setup, view)) {
      state.SkipWithError("the update did not end verified");
      break;
    }
  }
  state.SetLabel(CaseName(which));
}
BENCHMARK(BM_UpdateHeadless)
    ->Apply(RegisterCases)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);

// The special model's scan of the drive's running firmware for the design markers: every one
// of its 65,534 positions (the drive carries neither marker).
void BM_DesignScanHeadless(benchmark::State& state) {
  const CaseSetup setup = MakeCase(UpdateCase::kSpecialModel);
  NullBuffer sink;
  std::ostream out(&sink);
  sim::VirtualMachine machine;
  machine.AddDriveAtLetter('D', setup.drive);
  Platform p = machine.platform();
  TAtapi atapi(p.system, p.aspi, p.nt);
  ConsoleView view(Scripted(out));
  TImageSlots images{};
  images.Slot1 = setup.image.data();
  TForm1 form(TFormServices{atapi, view, p.system, p.registry, p.restart, p.span, images});
  view.Attach(form);
  form.FormCreate();
  for (auto _ : state) {
    if (!form.Updater().CheckDesignMatch()) {
      state.SkipWithError("the scan found a marker");
      break;
    }
  }
  view.Detach();
}
BENCHMARK(BM_DesignScanHeadless)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

}  // namespace
}  // namespace omra::bench
