#pragma once
// omraflash-sim: the program on a scenario of virtual drives.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/operator_script.h"
#include "app/program_view.h"
#include "platform/update_span.h"
#include "ui/console/console_view.h"

namespace omra {

struct SimProgramOptions {
  std::optional<std::string> scenario_path;    // the built-in demo when not given
  std::optional<std::string> transcript_path;  // JSON lines, see docs/transcript-format.md
  // A recording of the run (the transcript and what a replay needs), and whether the drives'
  // serial numbers are kept in it.
  std::optional<std::string> record_path;
  bool record_serials = false;
  // A recording to replay in place of a scenario: its machine, drives, registry, restart service
  // and operator. A scenario given as well only lends its image slots.
  std::optional<std::string> replay_path;
  // Tests: the transcript and the recording written to these streams instead of files.
  std::ostream* transcript_stream = nullptr;
  std::ostream* record_stream = nullptr;
  std::vector<std::string> answers;            // "ok" / "cancel"; replace the scenario's answers
  // The view; the console view when empty. It gets the scripted operator: the scenario's
  // answers and actions (or those of `answers`).
  std::function<std::unique_ptr<IProgramView>(const OperatorScript&)> make_view;
  // Called after each pause of the program with its length in virtual milliseconds: lets a
  // person watch the demo at a real-time pace. Not called when empty.
  std::function<void(std::uint32_t)> after_pause;
  // Wraps the machine's update span (the program's signals held around it, say). Not used when
  // empty.
  std::function<std::unique_ptr<IUpdateSpan>(IUpdateSpan&)> wrap_span;
  // Instead of the window: the check of the drives (the report on `report`), nothing written.
  bool check = false;
  std::ostream* report = nullptr;
};

// The exit code of a replay that the program left: it sent a command, or made a registry or
// restart call, other than the recording's next one, or ended before the recording did.
inline constexpr int kReplayDiverged = 4;

// Runs the program on the scenario; `console` holds the terminal settings of the console view
// (its script is replaced by the scenario's). Returns the program's exit code, 2 when the
// scenario, the recording or an output file cannot be used (the reason is written to `err`),
// or kReplayDiverged. With `check` set it runs the check instead and returns its exit code.
int RunSimProgram(const SimProgramOptions& options, ConsoleOptions console, std::ostream& err);

// Same, with the transcript written to `transcript` instead of a file (for tests).
int RunSimProgramTo(const SimProgramOptions& options, ConsoleOptions console, std::ostream& err,
                    std::ostream* transcript);

}  // namespace omra
