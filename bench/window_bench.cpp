// The same updates in the desktop window (Qt's offscreen platform: drawing, no display).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QtGlobal>

#include "atapi/tatapi.h"
#include "bench/update_cases.h"
#include "programs/run_program.h"
#include "ui/qt/form_window.h"
#include "ui/qt/qt_view.h"

namespace omra::bench {
namespace {

qt::QtViewOptions Scripted() {
  qt::QtViewOptions options;
  options.script.answers = {kIdOk, kIdOk};  // the confirmation, the restart offer
  options.script.actions = std::vector<std::string>{"start", "exit"};
  return options;
}

// From the drive scan to Exit: the window shown, Start pressed, the update drawn to its end.
void BM_UpdateInWindow(benchmark::State& state) {
  const auto which = static_cast<UpdateCase>(state.range(0));
  const CaseSetup setup = MakeCase(which);
  for (auto _ : state) {
    qt::QtView view(Scripted());
    if (!RunVerifiedUpdate(setup, view)) {
      state.SkipWithError("the update did not end verified");
      break;
    }
  }
  state.SetLabel(CaseName(which));
}
BENCHMARK(BM_UpdateInWindow)
    ->Apply(RegisterCases)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);

// The design scan with the window shown: the bar and the event processing at every position.
void BM_DesignScanInWindow(benchmark::State& state) {
  const CaseSetup setup = MakeCase(UpdateCase::kSpecialModel);
  sim::VirtualMachine machine;
  machine.AddDriveAtLetter('D', setup.drive);
  Platform p = machine.platform();
  TAtapi atapi(p.system, p.aspi, p.nt);
  qt::QtView view(Scripted());
  TImageSlots images{};
  images.Slot1 = setup.image.data();
  TForm1 form(TFormServices{atapi, view, p.system, p.registry, p.restart, p.span, images});
  view.Attach(form);
  form.FormCreate();
  view.Window()->show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    if (!form.Updater().CheckDesignMatch()) {
      state.SkipWithError("the scan found a marker");
      break;
    }
  }
  view.Detach();
}
BENCHMARK(BM_DesignScanInWindow)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);

}  // namespace
}  // namespace omra::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
