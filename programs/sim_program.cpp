#include "programs/sim_program.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <ostream>

#include "platform/keep_awake.h"
#include "platform/output_file.h"
#include "programs/check_program.h"
#include "programs/recording_platform.h"
#include "programs/recording_seam.h"
#include "programs/replay.h"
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
  const std::array<std::uint8_t, 3> sense{entry.sense.Key, entry.sense.Asc, entry.sense.Ascq};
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
      if (transcript_ != nullptr) WriteNotKeptAwake(*transcript_, why);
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

// What a run takes: a scenario, or a recording replayed (with a scenario's slots, when given).
struct SimRun {
  sim::Scenario scenario;
  std::optional<Recording> recording;
  std::unique_ptr<Replay> replay;
  std::string name;
  sim::VirtualMachine* machine = nullptr;
  IRegistry* registry = nullptr;
  IRestart* restart = nullptr;
  std::vector<OutputFileInput> inputs;
};

// Reads the scenario (and the files it names), or the recording, and sets the operator's
// script into `console`. False, with the reason written to `err`, when it cannot be used.
bool LoadRun(const SimProgramOptions& options, ConsoleOptions& console, std::ostream& err,
             SimRun& run) {
  sim::Scenario& scenario = run.scenario;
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
  for (const auto& input : scenario.inputs) run.inputs.push_back({input.path, input.what});
  if (options.replay_path) {
    try {
      run.recording = LoadRecording(*options.replay_path);
    } catch (const std::exception& error) {
      err << "omraflash-sim: the recording '" << *options.replay_path << "': " << error.what()
          << '\n';
      return false;
    }
    run.inputs.push_back({*options.replay_path, "the recording"});
    OperatorScript script = run.recording->script;
    if (!options.answers.empty()) script.answers = console.script.answers;
    console.script = std::move(script);
    run.name = run.recording->name;
    return true;
  }
  if (!scenario.machine) {
    err << "omraflash-sim: the scenario has no machine\n";
    return false;
  }
  run.name = scenario.name;
  run.machine = scenario.machine.get();
  run.registry = &run.machine->registry();
  run.restart = &run.machine->restart();
  return true;
}

int RunLoaded(const SimProgramOptions& options, const ConsoleOptions& console, std::ostream& err,
              SimRun& run, std::ostream* transcript_out, std::ostream* record_out) {
  const sim::Scenario& scenario = run.scenario;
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
  if (run.recording) {
    // The firmware is not in the recording: the run must carry the images it was made with.
    const std::string mismatch = ImagesMismatch(*run.recording, images);
    if (!mismatch.empty()) {
      err << "omraflash-sim: cannot replay '" << *options.replay_path << "': " << mismatch
          << " (name the scenario whose slots it used)\n";
      return 2;
    }
    run.replay = std::make_unique<Replay>(*run.recording, options.after_pause);
    run.machine = &run.replay->machine();
    run.registry = &run.replay->registry();
    run.restart = &run.replay->restart();
  }
  sim::VirtualMachine& machine = *run.machine;
  // A recording of a check is replayed as a check.
  const bool check = options.check || (run.recording && run.recording->mode == "check");

  // The check shows no window.
  std::unique_ptr<IProgramView> view;
  if (!check) {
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
                    *run.registry,
                    *run.restart,
                    base.guard,
                    wrapped_span ? *wrapped_span : base.span};
  // A restart request ends nothing on the simulator; say that it was made.
  const auto report_restart = [&machine, &err](int code) {
    if (machine.restart().RebootRequests() > 0) {
      err << "omraflash-sim: the program asked the simulated machine to restart\n";
    }
    return code;
  };
  // A replay that the program leaves ends at once, with what differed.
  const auto run_program = [&run, &err, check, &report](const Platform& p, IProgramView* v,
                                                       const TImageSlots& i,
                                                       Transcript* transcript) {
    try {
      const int code = check ? RunCheck(p, i, report) : RunProgram(p, *v, i);
      if (run.replay) run.replay->CheckFinished();
      return code;
    } catch (const ReplayDivergence& divergence) {
      err << "omraflash-sim: the replay diverged: " << divergence.message << '\n';
      if (transcript != nullptr) {
        transcript->Write("replay_diverged", TranscriptFields().Text("text", divergence.message));
      }
      return kReplayDiverged;
    }
  };
  NotKeptAwakeTeller not_kept_awake(machine.span(), err);
  if (transcript_out == nullptr && record_out == nullptr) {
    return report_restart(run_program(platform, view.get(), images, nullptr));
  }

  Transcript transcript([&machine] { return machine.clock().NowMs(); });
  if (transcript_out != nullptr) transcript.AddOutput(*transcript_out, false);
  if (record_out != nullptr) transcript.AddOutput(*record_out, true);
  not_kept_awake.RecordIn(transcript);
  RecordingHeader header;
  header.name = run.name;
  header.program = "omraflash-sim";
  header.os = machine.system().IsNtFamily() ? "simulated Windows NT family"
                                            : "simulated Windows 95/98/Me";
  header.transport = machine.system().IsNtFamily() ? "sptd" : "aspi";
  header.nt_family = machine.system().IsNtFamily();
  header.system_directory = machine.system().SystemDirectory();
  header.serials = options.record_serials;
  header.images = images;
  header.mode = check ? "check" : "update";
  WriteRecordingHeader(transcript, header);
  const std::unique_ptr<RecordingView> recording =
      view ? std::make_unique<RecordingView>(*view, transcript) : nullptr;
  RecordingRegistry registry(platform.registry, transcript);
  RecordingRestart restart(platform.restart, transcript);
  // The recording takes the commands at the transport seam, as the real program does; the
  // transcript takes the virtual drives' own record of them.
  RecordingNtIo nt(platform.nt, transcript, options.record_serials);
  RecordingAspi aspi(platform.aspi, transcript, options.record_serials);
  machine.trace().SetListener([&transcript](const sim::TraceEntry& entry) {
    transcript.Write("command", TraceFields(entry), Audience::kTranscripts);
  });
  const bool recorded_seams = record_out != nullptr;
  const Platform recorded{platform.system,
                          recorded_seams ? static_cast<IAspi&>(aspi) : platform.aspi,
                          recorded_seams ? static_cast<INtDeviceIo&>(nt) : platform.nt,
                          registry,
                          restart,
                          platform.guard,
                          platform.span};
  const int code = run_program(recorded, recording.get(), images, &transcript);
  machine.trace().SetListener(nullptr);
  transcript.Exit(code);
  bool written = true;
  const std::pair<bool, const std::optional<std::string>*> outputs[] = {
      {false, &options.transcript_path}, {true, &options.record_path}};
  for (const auto& [is_recording, path] : outputs) {
    if (transcript.Good(is_recording)) continue;
    written = false;
    err << "omraflash-sim: cannot write the " << (is_recording ? "recording" : "transcript")
        << (*path ? " '" + **path + "'" : std::string()) << ": a write failed, it is incomplete\n";
  }
  if (!written) return 2;
  return report_restart(code);
}

}  // namespace

int RunSimProgram(const SimProgramOptions& options, ConsoleOptions console, std::ostream& err) {
  SimRun run;
  if (!LoadRun(options, console, err, run)) return 2;
  // Opened only now that every input is read, and never one of them: opening empties it.
  OutputFile transcript_file;
  OutputFile record_file;
  std::ostream* transcript_out = options.transcript_stream;
  std::ostream* record_out = options.record_stream;
  const std::pair<const std::optional<std::string>*, std::pair<OutputFile*, std::ostream**>>
      files[] = {{&options.transcript_path, {&transcript_file, &transcript_out}},
                 {&options.record_path, {&record_file, &record_out}}};
  for (const auto& [path, target] : files) {
    if (!*path) continue;
    *target.first = OpenOutputFile(**path, run.inputs);
    if (!target.first->stream) {
      err << "omraflash-sim: the " << (target.first == &record_file ? "recording" : "transcript")
          << " '" << **path << "' " << target.first->reason << '\n';
      return 2;
    }
    *target.second = target.first->stream.get();
    // The other output must never be this file either.
    run.inputs.push_back({**path, target.first == &record_file ? "the recording" : "the transcript"});
  }
  return RunLoaded(options, console, err, run, transcript_out, record_out);
}

int RunSimProgramTo(const SimProgramOptions& options, ConsoleOptions console, std::ostream& err,
                    std::ostream* transcript_out) {
  SimProgramOptions with_stream = options;
  with_stream.transcript_path.reset();
  with_stream.transcript_stream = transcript_out;
  return RunSimProgram(with_stream, std::move(console), err);
}

}  // namespace omra
