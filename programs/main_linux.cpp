// omraflash: the program on the optical drives of this Linux machine (/dev/sr*).
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/form1.h"
#include "image/ofs_image.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/linux_system.h"
#include "platform/output_file.h"
#include "platform/standard_streams.h"
#include "programs/check_program.h"
#include "programs/desktop_handover.h"
#include "programs/recording_seam.h"
#include "programs/run_program.h"
#include "programs/version.h"
#include "ui/console/console_view.h"
#ifdef OMRA_HAVE_QT
#include "ui/qt/desktop.h"
#endif

namespace {
// The exit code of a copy that did not start because another one runs.
constexpr int kAnotherCopy = 3;
}  // namespace

int main(int argc, char** argv) {
  if (!omra::EnsureStandardDescriptors()) return 1;
  // A reader of the output that goes away costs that output only, never the update.
  omra::IgnoreBrokenPipe();
  CLI::App app{"OMRAFlash: updates the firmware of the maker's optical drives."};
  bool console = false;
  app.add_flag("--console", console, "Show the window on the console");
  bool check = false;
  app.add_flag("--check", check,
               "Check whether the carried firmware fits this machine's drives, writing nothing; "
               "print the report and end (0 fits, 1 does not fit or no drive, 2 error)");
  std::string record;
  bool record_serials = false;
  app.add_option("--record", record,
                 "Write a recording of the run to FILE: what was shown and every command with the "
                 "drive's answer (no firmware), for a report");
  app.add_flag("--record-serials", record_serials,
               "Keep the drives' serial numbers in the recording (masked otherwise)");
  app.set_version_flag(
      "--version", [] { return omra::VersionText("omraflash", omra::BuiltInSlots()); },
      "Print the version and the firmware carried, then end");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    // A mistake on the command line: one line, and the code of every refused input.
    std::cerr << "omraflash: " << error.what()
              << " (accepted: --console, --check, --record FILE, --record-serials, --version, "
                 "--help)\n";
    return 2;
  }

#ifndef OMRA_HAVE_QT
  // The window is a program of its own: a run in the terminal loads no toolkit.
  if (!console && !check && omra::DesktopAvailable()) {
    omra::HandOverToDesktop(OMRA_DESKTOP_PROGRAM, argv);
  }
#endif

  omra::LinuxPlatform linux_platform;
  // The recording is opened before anything reaches a drive; it can name no input of ours (the
  // firmware is inside the program).
  omra::OutputFile record_file;
  std::unique_ptr<omra::RunRecording> recording;
  const auto open_recording = [&](const char* mode) {
    if (record.empty()) return true;
    record_file = omra::OpenOutputFile(record, {});
    if (!record_file.stream) {
      std::cerr << "omraflash: the recording '" << record << "' " << record_file.reason << '\n';
      return false;
    }
    const std::uint64_t started = omra::MonotonicMilliseconds();
    recording = std::make_unique<omra::RunRecording>(
        *record_file.stream, linux_platform.platform(), record_serials,
        [started] { return omra::MonotonicMilliseconds() - started; });
    omra::RecordingHeader header;
    header.name = "omraflash";
    header.program = "omraflash";
    header.mode = mode;
    header.os = omra::LinuxSystemName();
    header.transport = "sg_io";
    header.nt_family = true;
    header.system_directory = linux_platform.platform().system.SystemDirectory();
    header.images = omra::BuiltInSlots();
    recording->Begin(header);
    // The line the terminal gets when the machine cannot be kept awake goes into the recording
    // as well.
    linux_platform.SetNotKeptAwakeListener([&recording](const omra::NotKeptAwake& why) {
      std::cerr << omra::NotKeptAwakeNotice(why) << std::flush;
      if (recording) omra::WriteNotKeptAwake(recording->transcript(), why);
    });
    return true;
  };
  // The end of a recorded run: its exit line, and a recording that could not be written fully
  // is not a success.
  const auto finish = [&recording, &record](int code) {
    if (!recording) return code;
    recording->End(code);
    if (recording->Good()) return code;
    std::cerr << "omraflash: cannot write the recording '" << record
              << "': a write failed, it is incomplete\n";
    return 2;
  };
  // The check is a report in the terminal: no window, no question.
  if (check) {
    if (!open_recording("check")) return 2;
    const int code = finish(omra::RunCheck(
        recording ? recording->platform() : linux_platform.platform(), omra::BuiltInSlots(),
        std::cout));
    const std::string note = omra::UnopenedDrivesNote(linux_platform.nt().OpenFailures());
    if (!note.empty()) std::cerr << "omraflash: " << note << '\n';
    return code;
  }
  // A second copy says which copy holds the guard, in the terminal only (no window, no box), and
  // ends without success: nothing was done.
  if (linux_platform.guard().Acquire(omra::kInstanceGuardName) ==
      omra::GuardResult::kAlreadyExists) {
    std::cerr << "omraflash: " << linux_platform.guard().Refusal() << "; this copy ends.\n";
    return kAnotherCopy;
  }
  // Only the copy that runs opens it: a second copy must not empty the first one's.
  if (!open_recording("update")) return 2;
  const omra::Platform& platform = recording ? recording->platform() : linux_platform.platform();
#ifdef OMRA_HAVE_QT
  // The desktop view when a display answers; otherwise the terminal, boxes at the keyboard.
  // Held until the program ends: the toolkit connects while this look at the display is open.
  omra::X11DisplayHold display;
  omra::qt::DesktopApplication application;
  if (!console && omra::DesktopAvailable() && display.Open(std::cerr, "omraflash")) {
    auto view = omra::qt::MakeDesktopView(application, argc, argv, omra::OperatorScript{});
    omra::IProgramView& shown = recording ? recording->View(*view) : *view;
    const int code = finish(omra::RunProgram(platform, shown, omra::BuiltInSlots()));
    // The window closes for real; the toolkit's run-down is skipped at the end.
    view.reset();
    // A signal held during an update (Ctrl-C, SIGTERM, ...) ends the program now.
    omra::ResumeHeldSignal();
    return omra::EndWindowProgram(code);
  }
#endif
  omra::ConsoleOptions console_options = omra::DefaultConsoleOptions();
  console_options.no_drive_note = [&linux_platform] {
    return omra::UnopenedDrivesNote(linux_platform.nt().OpenFailures());
  };
  omra::ConsoleView view(console_options);
  omra::IProgramView& shown = recording ? recording->View(view) : view;
  const int code = finish(omra::RunProgram(platform, shown, omra::BuiltInSlots()));
  omra::ResumeHeldSignal();
  return code;
}
