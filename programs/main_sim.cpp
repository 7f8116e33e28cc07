// omraflash-sim: the program on virtual drives described by a scenario.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/linux_update_span.h"
#include "platform/standard_streams.h"
#include "programs/desktop_handover.h"
#include "programs/sim_program.h"
#include "programs/version.h"
#include "ui/console/console_view.h"
#ifdef OMRA_HAVE_QT
#include "ui/qt/desktop.h"
#endif

int main(int argc, char** argv) {
  if (!omra::EnsureStandardDescriptors()) return 1;
  // A reader of the output that goes away costs that output only, never the update.
  omra::IgnoreBrokenPipe();
  CLI::App app{"OMRAFlash on the simulator: the real program on a scenario of virtual drives."};
  std::string scenario;
  std::string transcript;
  std::vector<std::string> answers;
  bool console = false;
  app.add_option("scenario", scenario, "Scenario file (JSON); the built-in demo when omitted");
  app.add_option("--transcript", transcript, "Write the transcript (JSON lines) to FILE");
  std::string record;
  bool record_serials = false;
  std::string replay;
  app.add_option("--record", record,
                 "Write a recording of the run to FILE: the transcript and what a replay needs");
  app.add_flag("--record-serials", record_serials,
               "Keep the drives' serial numbers in the recording (masked otherwise)");
  app.add_option("--replay", replay,
                 "Replay a recording as the machine and its drives (a scenario given as well "
                 "lends its image slots only); runs in the terminal");
  app.add_option("--answer", answers, "Answer the next message box (repeatable)")
      ->check(CLI::IsMember({"ok", "cancel"}))
      ->allow_extra_args(false);
  app.add_flag("--console", console, "Show the window on the console");
  bool check = false;
  app.add_flag("--check", check,
               "Check whether the firmware fits the scenario's drives, writing nothing; print the "
               "report and end (0 fits, 1 does not fit or no drive, 2 error)");
  double pace = -1;
  app.add_option("--pace", pace,
                 "Live the simulated pauses in real time (1), N times faster (N) or at once (0); "
                 "default 20 on the desktop, 0 on the console")
      ->check(CLI::NonNegativeNumber);
  app.set_version_flag(
      "--version", [] { return omra::VersionText("omraflash-sim", omra::BuiltInSlots()); },
      "Print the version and the firmware of the built-in demo, then end");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help and --version print and succeed; a bad command line ends like a bad scenario.
    return app.exit(error) == 0 ? 0 : 2;
  }
  if (!replay.empty()) console = true;
  omra::SimProgramOptions options;
  if (!scenario.empty()) options.scenario_path = scenario;
  if (!transcript.empty()) options.transcript_path = transcript;
  if (!record.empty()) options.record_path = record;
  options.record_serials = record_serials;
  if (!replay.empty()) options.replay_path = replay;
  // The check is a report in the terminal: no window, no question.
  if (check) {
    options.check = true;
    return omra::RunSimProgram(options, omra::DefaultConsoleOptions(), std::cerr);
  }
#ifndef OMRA_HAVE_QT
  // The window is a program of its own: a run in the terminal loads no toolkit.
  // A replay ends at once where the program leaves the recording: it runs in the terminal.
  if (!console && replay.empty() && omra::DesktopAvailable()) {
    omra::HandOverToDesktop(OMRA_DESKTOP_PROGRAM, argv);
  }
#endif
  options.answers = answers;
#ifdef OMRA_HAVE_QT
  // Held until the program ends: the toolkit connects while this look at the display is open.
  omra::X11DisplayHold display;
  // Outlives the run (the view ends with it) until the program ends.
  omra::qt::DesktopApplication application;
  if (!console && omra::DesktopAvailable() && display.Open(std::cerr, "omraflash-sim")) {
    options.make_view = [&application, &argc, argv](const omra::OperatorScript& script) {
      return omra::qt::MakeDesktopView(application, argc, argv, script);
    };
    if (pace < 0) pace = omra::qt::kDesktopPace;
    options.after_pause = [pace](std::uint32_t ms) { omra::qt::PaceVirtualPause(ms, pace); };
  }
#endif
  if (pace > 0 && !options.after_pause) {
    options.after_pause = [pace](std::uint32_t ms) {
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms / pace));
    };
  }
  // Ctrl-C, SIGTERM and the other signals that would end or stop the program wait for the end
  // of an update, as in the real program.
  options.wrap_span = [](omra::IUpdateSpan& span) -> std::unique_ptr<omra::IUpdateSpan> {
    return std::make_unique<omra::SignalHoldSpan>(span);
  };
  const int code = omra::RunSimProgram(options, omra::DefaultConsoleOptions(), std::cerr);
  omra::ResumeHeldSignal();
#ifdef OMRA_HAVE_QT
  // The window is gone (the view ends with the run): end here, the toolkit's run-down skipped.
  return omra::EndWindowProgram(code);
#else
  return code;
#endif
}
