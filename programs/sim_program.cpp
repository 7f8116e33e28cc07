#include "programs/sim_program.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <ostream>

#include "platform/keep_awake.h"
#include "platform/output_file.h"
#include "programs/check_program.h"
#include "programs/recording_platform.h"
#include "programs/run_program.h"
#include "programs/transcript.h"
#include "programs/version.h"
#include "sim/scenario.h"

namespace omra {

namespace {

// Answers as the console takes them. Throws for a word it does not know.
int AnswerId(const std::string& word, const std::string& where) {
  if (word == "ok") return kIdOk;
  if (word == "cancel") return kIdCancel;
  throw sim::ScenarioError(where + ": unknown answer '" + word + "' (ok or cancel)");
}

// A slot image from a scenario, padded to the full image size so that no reader can run past
// a short file.
std::vector<std::uint8_t> FullSizeSlot(const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> slot(kImageSize, 0);
  std::copy_n(image.begin(), std::min(image.size(), kImageSize), slot.begin());
  return slot;
}

TranscriptFields TraceFields(const sim::TraceEntry& entry) {
  const std::array<std::uint8_t, 3> sense{entry.sense.key, entry.sense.asc, entry.sense.ascq};
  TranscriptFields fields;
  fields.Text("path", entry.path)
      .Text("device", entry.device)
      .Text("cdb", sim::CdbHex(entry))
      .Unsigned("dir", entry.direction)
      .Unsigned("len", entry.length)
      .Unsigned("status", entry.status)
      .Text("sense", sim::HexBytes(sense.data(), sense.size()))
      .Bool("completed", entry.completed)
      .Unsigned("ioctl_error", entry.ioctl_error);
  return fields;
}

// The machine's system with each pause also handed on (the demo's real-time pace).
class PacedSystem : public ISystem {
 public:
  PacedSystem(ISystem& inner, std::function<void(std::uint32_t)> after_pause)
      : inner_(inner), after_pause_(std::move(after_pause)) {}
  bool IsNtFamily() override { return inner_.IsNtFamily(); }
  std::string SystemDirectory() override { return inner_.SystemDirectory(); }
  void Sleep(std::uint32_t ms) override {
    inner_.Sleep(ms);
    if (after_pause_) after_pause_(ms);
  }
  std::int64_t WallClockSeconds() override { return inner_.WallClockSeconds(); }

 protected:
  void DefaultShowMessage(const std::string& text) override { inner_.ShowMessage(text); }

 private:
  ISystem& inner_;
  std::function<void(std::uint32_t)> after_pause_;
};

// While it lives, an update that cannot keep the machine awake says so once on `err`, as the
// Linux program says it on its terminal, and in the transcript when there is one.
class NotKeptAwakeTeller {
 public:
  NotKeptAwakeTeller(sim::VirtualUpdateSpan& span, std::ostream& err) : span_(span) {
    span_.SetNotKeptAwakeListener([this, &err](const NotKeptAwake& why) {
      const std::string notice = NotKeptAwakeNotice(why);
      err << notice << std::flush;
      if (transcript_ == nullptr) return;
      transcript_->Write("keep_awake", TranscriptFields()
                                           .Bool("ok", false)
                                           .Text("reason", AwakeFailureName(why.failure))
                                           .Text("text", notice));
    });
  }
  ~NotKeptAwakeTeller() { span_.SetNotKeptAwakeListener(nullptr); }
  NotKeptAwakeTeller(const NotKeptAwakeTeller&) = delete;
  NotKeptAwakeTeller& operator=(const NotKeptAwakeTeller&) = delete;
  void RecordIn(Transcript& transcript) { transcript_ = &transcript; }

 private:
  sim::VirtualUpdateSpan& span_;
  Transcript* transcript_ = nullptr;
};

// Reads the scenario (and the files it names) and sets the operator's script into `console`.
// False, with the reason written to `err`, when it cannot be used.
bool LoadRun(const SimProgramOptions& options, ConsoleOptions& console, std::ostream& err,
             sim::Scenario& scenario) {
  try {
    scenario = options.scenario_path ? sim::LoadScenario(*options.scenario_path)
                                     : sim::LoadScenarioJson(sim::DemoScenarioJson(), ".");
    OperatorScript script;
    if (!options.answers.empty()) {
      for (const auto& word : options.answers) script.answers.push_back(AnswerId(word, "--answer"));
    } else {
      for (std::size_t i = 0; i < scenario.answers.size(); ++i) {
        script.answers.push_back(
            AnswerId(scenario.answers[i], "answers[" + std::to_string(i) + "]"));
      }
    }
    // Without actions the operator works the window (on a terminal) or it closes.
    if (!scenario.actions.empty()) script.actions = scenario.actions;
    console.script = std::move(script);
  } catch (const std::exception& error) {
    const std::string where = options.scenario_path ? *options.scenario_path : "demo";
    const std::string what = error.what();
    err << "omraflash-sim: " << (what.rfind(where, 0) == 0 ? what : where + ": " + what) << '\n';
    return false;
  }
  if (!scenario.machine) {
    err << "omraflash-sim: the scenario has no machine\n";
    return false;
  }
  return true;
}

int RunLoaded(const SimProgramOptions& options, const ConsoleOptions& console, std::ostream& err,
              sim::Scenario& scenario, std::ostream* transcript_out) {
  sim::VirtualMachine& machine = *scenario.machine;

  std::vector<std::uint8_t> slot1;
  std::vector<std::uint8_t> slot2;
  // Each slot the scenario names replaces the built-in one.
  TImageSlots images = BuiltInSlots();
  if (scenario.slot1) {
    slot1 = FullSizeSlot(*scenario.slot1);
    images.Slot1 = slot1.data();
  }
  if (scenario.slot2) {
    slot2 = FullSizeSlot(*scenario.slot2);
    images.Slot2 = slot2.data();
  }

  // The check shows no window.
  std::unique_ptr<IProgramView> view;
  if (!options.check) {
    view = options.make_view ? options.make_view(console.script)
                             : std::make_unique<ConsoleView>(console);
  }
  std::ostream& report = options.report != nullptr ? *options.report : std::cout;

  const Platform base = machine.platform();
  PacedSystem paced(base.system, options.after_pause);
  const std::unique_ptr<IUpdateSpan> wrapped_span =
      options.wrap_span ? options.wrap_span(base.span) : nullptr;
  Platform platform{options.after_pause ? static_cast<ISystem&>(paced) : base.system,
                    base.aspi,
                    base.nt,
                    base.registry,
                    base.restart,
                    base.guard,
                    wrapped_span ? *wrapped_span : base.span};
  // A restart request ends nothing on the simulator; say that it was made.
  const auto report_restart = [&machine, &err](int code) {
    if (machine.restart().RebootRequests() > 0) {
      err << "omraflash-sim: the program asked the simulated machine to restart\n";
    }
    return code;
  };
  NotKeptAwakeTeller not_kept_awake(machine.span(), err);
  if (transcript_out == nullptr) {
    return report_restart(options.check ? RunCheck(platform, images, report)
                                        : RunProgram(platform, *view, images));
  }

  Transcript transcript(*transcript_out, [&machine] { return machine.clock().NowMs(); });
  not_kept_awake.RecordIn(transcript);
  transcript.Write(
      "scenario", TranscriptFields().Text("name", scenario.name).Text("version", ProgramVersion()));
  RecordingRegistry registry(platform.registry, transcript);
  RecordingRestart restart(platform.restart, transcript);
  machine.trace().SetListener([&transcript](const sim::TraceEntry& entry) {
    transcript.Write("command", TraceFields(entry));
  });
  const Platform recorded{platform.system, platform.aspi,  platform.nt,  registry,
                          restart,         platform.guard, platform.span};
  const int code = options.check ? RunCheck(recorded, images, report) : [&] {
    RecordingView recording(*view, transcript);
    return RunProgram(recorded, recording, images);
  }();
  machine.trace().SetListener(nullptr);
  transcript.Exit(code);
  if (!transcript.Good()) {
    err << "omraflash-sim: cannot write the transcript"
        << (options.transcript_path ? " '" + *options.transcript_path + "'" : std::string())
        << ": a write failed, it is incomplete\n";
    return 2;
  }
  return report_restart(code);
}

}  // namespace

int RunSimProgram(const SimProgramOptions& options, ConsoleOptions console, std::ostream& err) {
  sim::Scenario scenario;
  if (!LoadRun(options, console, err, scenario)) return 2;
  if (!options.transcript_path) return RunLoaded(options, console, err, scenario, nullptr);
  // Opened only now that every input is read, and never one of them: opening empties it.
  std::vector<OutputFileInput> inputs;
  for (const auto& input : scenario.inputs) inputs.push_back({input.path, input.what});
  const OutputFile file = OpenOutputFile(*options.transcript_path, inputs);
  if (!file.stream) {
    err << "omraflash-sim: the transcript '" << *options.transcript_path << "' " << file.reason
        << '\n';
    return 2;
  }
  return RunLoaded(options, console, err, scenario, file.stream.get());
}

int RunSimProgramTo(const SimProgramOptions& options, ConsoleOptions console, std::ostream& err,
                    std::ostream* transcript_out) {
  sim::Scenario scenario;
  if (!LoadRun(options, console, err, scenario)) return 2;
  return RunLoaded(options, console, err, scenario, transcript_out);
}

}  // namespace omra
