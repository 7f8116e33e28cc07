// The design scan in the Win32 window (under Wine, or on Windows), beside the Qt window's
// BM_DesignScanInWindow and BM_UpdateInWindow/1: the same special-model drive on the virtual
// clock, the window made and shown, the scan of the drive's running firmware timed alone, and the
// whole update with its boxes answered at once. A plain timing loop (the Windows builds have no
// benchmark library); wall time, since under Wine much of the work is done by the wineserver and
// the X server, and the process's own CPU time beside it.
//
//   omra_bench_win32 [--repetitions N]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "atapi/tatapi.h"
#include "bench/update_cases.h"
#include "programs/run_program.h"
#include "sim/virtual_machine.h"
#include "ui/win32/win32_view.h"

namespace omra::bench {
namespace {

// The window as the operator sees it, with every box answered OK without being shown, and Start
// pressed as soon as the window is up.
class AnsweringView : public win32::Win32View {
 public:
  AnsweringView() : Win32View(GetModuleHandleA(nullptr), SW_SHOWNOACTIVATE) {}

  int ShowMessageBox(const TMessageBox& /*box*/) override { return kIdOk; }
  void ShowMessage(const std::string& /*text*/) override {}
  void ShowErrorBox(const std::string& text) override { error = text; }
  void Attach(TForm1& form) override {
    form_ = &form;
    Win32View::Attach(form);
  }
  void RunEventLoop() override {
    if (form_ == nullptr || Window() == nullptr) return;
    ShowWindow(Window(), SW_SHOWNOACTIVATE);
    UpdateWindow(Window());
    ProcessMessages();
    form_->BitBtn2Click();
  }

  std::string error;

 private:
  TForm1* form_ = nullptr;
};

struct Sample {
  double wall_ms;
  double cpu_ms;
};

double CpuMs() {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  auto ms = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime) /
           10000.0;
  };
  return ms(kernel) + ms(user);
}

// Runs `body` `repetitions` times; false from `body` ends the benchmark as failed.
bool Measure(const char* name, int repetitions, const std::function<bool()>& body) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<Sample> samples;
  for (int i = 0; i < repetitions; ++i) {
    LARGE_INTEGER start, end;
    const double cpu = CpuMs();
    QueryPerformanceCounter(&start);
    if (!body()) {
      std::printf("%-28s FAILED\n", name);
      return false;
    }
    QueryPerformanceCounter(&end);
    samples.push_back({static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 /
                           static_cast<double>(frequency.QuadPart),
                       CpuMs() - cpu});
  }
  auto min_median = [&](double Sample::*field) {
    std::vector<double> values;
    for (const Sample& s : samples) values.push_back(s.*field);
    std::sort(values.begin(), values.end());
    return std::make_pair(values.front(), values[values.size() / 2]);
  };
  const auto wall = min_median(&Sample::wall_ms);
  const auto cpu = min_median(&Sample::cpu_ms);
  std::printf("%-28s wall %8.2f / %8.2f ms   cpu %8.2f / %8.2f ms   (min / median of %d)\n", name,
              wall.first, wall.second, cpu.first, cpu.second, repetitions);
  std::fflush(stdout);
  return true;
}

// The design scan with the window shown, as BM_DesignScanInWindow does it in the Qt window.
bool DesignScanInWindow(int repetitions) {
  const CaseSetup setup = MakeCase(UpdateCase::kSpecialModel);
  sim::VirtualMachine machine;
  machine.AddDriveAtLetter('D', setup.drive);
  Platform p = machine.platform();
  TAtapi atapi(p.system, p.aspi, p.nt);
  AnsweringView view;
  TImageSlots images{};
  images.Slot1 = setup.image.data();
  TForm1 form(TFormServices{atapi, view, p.system, p.registry, p.restart, p.span, images});
  view.Attach(form);
  form.FormCreate();
  ShowWindow(view.Window(), SW_SHOWNOACTIVATE);
  UpdateWindow(view.Window());
  view.ProcessMessages();
  // No marker in the drive's firmware: every position is visited.
  const bool ok =
      Measure("DesignScanInWindow", repetitions, [&] { return form.Updater().CheckDesignMatch(); });
  view.Detach();
  return ok;
}

// The whole special-model update in the window, from the drive scan to the restart request.
bool UpdateInWindow(UpdateCase which, const char* name, int repetitions) {
  const CaseSetup setup = MakeCase(which);
  return Measure(name, repetitions, [&] {
    AnsweringView view;
    const bool verified = RunVerifiedUpdate(setup, view);
    if (!view.error.empty()) std::fprintf(stderr, "%s\n", view.error.c_str());
    return verified && view.error.empty();
  });
}

}  // namespace
}  // namespace omra::bench

int main(int argc, char** argv) {
  int repetitions = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repetitions" && i + 1 < argc) {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "omra_bench_win32: unknown argument '%s'\n", arg.c_str());
      return 2;
    }
  }
  using omra::bench::UpdateCase;
  bool ok = omra::bench::DesignScanInWindow(repetitions);
  ok = omra::bench::UpdateInWindow(UpdateCase::kDemo, "UpdateInWindow/demo", repetitions) && ok;
  ok = omra::bench::UpdateInWindow(UpdateCase::kSpecialModel, "UpdateInWindow/special_model",
                                   repetitions) &&
       ok;
  return ok ? 0 : 1;
}
