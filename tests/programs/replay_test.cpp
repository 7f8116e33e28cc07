// Recording and replay: every example scenario recorded and replayed gives the same transcript,
// the recordings kept under tests/recordings still replay (a change of what the program sends
// fails them, naming the first command that differs), a replay that the program leaves ends
// at once naming both sides, and serial numbers stay out of a recording unless asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "programs/recording_seam.h"
#include "programs/sim_program.h"

namespace omra {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kSource = OMRA_SOURCE_DIR;

struct RunOutput {
  int code = -1;
  std::string transcript;
  std::string recording;
  std::string err;
};

// Runs the simulator program in this process, the terminal view writing into a string.
RunOutput RunSim(SimProgramOptions options, bool record) {
  RunOutput out;
  std::ostringstream transcript;
  std::ostringstream recording;
  std::ostringstream err;
  std::ostringstream screen;
  std::istringstream keyboard;
  options.transcript_stream = &transcript;
  if (record) options.record_stream = &recording;
  ConsoleOptions console;
  console.out = &screen;
  console.in = &keyboard;
  out.code = RunSimProgram(options, console, err);
  out.transcript = transcript.str();
  out.recording = recording.str();
  out.err = err.str();
  return out;
}

std::vector<Json> Lines(const std::string& text) {
  std::vector<Json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
}

// The transcript inside a recording: the recording's own lines and fields taken out.
std::vector<Json> TranscriptOf(const std::string& recording) {
  static const std::set<std::string> kRecordingOnly = {
      "drive_type", "open",       "claim",       "error_text",  "ioctl", "aspi_load",
      "aspi_event", "aspi_wait",  "aspi_support", "aspi_device", "action"};
  static const std::set<std::string> kHeaderExtra = {"recording", "program", "mode", "os",
                                                     "transport", "nt_family", "system_directory",
                                                     "serials", "slot1", "slot2"};
  static const std::set<std::string> kCommandExtra = {"ms",      "transferred", "data",
                                                      "masked",  "out_digest",  "sent",
                                                      "pending", "ha_status",   "target_status"};
  std::vector<Json> lines;
  for (Json line : Lines(recording)) {
    const std::string event = line["ev"];
    if (kRecordingOnly.count(event) != 0) continue;
    const auto& extra = event == "scenario" ? kHeaderExtra : kCommandExtra;
    if (event == "scenario" || event == "command") {
      for (const auto& key : extra) line.erase(key);
    }
    if (event == "keep_awake") line.erase("refusal");
    lines.push_back(line);
  }
  return lines;
}

std::string WriteTemp(const std::string& name, const std::string& text) {
  const fs::path path = fs::temp_directory_path() /
                        ("omra-replay-" + std::to_string(::testing::UnitTest::GetInstance()
                                                             ->random_seed()) +
                         "-" + name);
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// Replays a recording given as its lines (changed by a test).
RunOutput ReplayLines(const std::vector<Json>& lines) {
  std::string text;
  for (const Json& line : lines) text += line.dump() + "\n";
  SimProgramOptions options;
  options.replay_path = WriteTemp("changed.jsonl", text);
  const RunOutput run = RunSim(options, false);
  fs::remove(*options.replay_path);
  return run;
}

// Every example scenario, and the built-in demo (no path).
std::vector<std::string> Scenarios() {
  std::vector<std::string> names = {""};
  for (const auto& entry : fs::directory_iterator(kSource / "sim" / "scenarios")) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

SimProgramOptions ScenarioOptions(const std::string& name) {
  SimProgramOptions options;
  if (!name.empty()) {
    options.scenario_path = (kSource / "sim" / "scenarios" / (name + ".json")).string();
  }
  return options;
}

class EveryScenario : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryScenario, RecordedAndReplayedGivesTheSameTranscript) {
  const RunOutput original = RunSim(ScenarioOptions(GetParam()), true);
  ASSERT_NE(original.code, 2) << original.err;
  // The recording holds the whole transcript, and more.
  EXPECT_EQ(TranscriptOf(original.recording), Lines(original.transcript));

  SimProgramOptions replay = ScenarioOptions(GetParam());
  replay.replay_path = WriteTemp(GetParam() + ".jsonl", original.recording);
  const RunOutput replayed = RunSim(replay, false);
  fs::remove(*replay.replay_path);
  EXPECT_EQ(replayed.code, original.code) << replayed.err;
  EXPECT_EQ(replayed.transcript, original.transcript);
}

INSTANTIATE_TEST_SUITE_P(Recording, EveryScenario, ::testing::ValuesIn(Scenarios()),
                         [](const auto& param_info) {
                           std::string name = param_info.param.empty() ? "builtin_demo" : param_info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A check recorded (--check --record) is replayed as a check: the same reads, the same report.
TEST_P(EveryScenario, ACheckRecordedAndReplayedGivesTheSameReport) {
  std::ostringstream report;
  SimProgramOptions check = ScenarioOptions(GetParam());
  check.check = true;
  check.report = &report;
  const RunOutput original = RunSim(check, true);
  ASSERT_NE(original.code, 2) << original.err;
  EXPECT_NE(original.recording.find("\"mode\":\"check\""), std::string::npos);

  std::ostringstream replayed_report;
  SimProgramOptions replay = ScenarioOptions(GetParam());
  replay.replay_path = WriteTemp(GetParam() + "-check.jsonl", original.recording);
  replay.report = &replayed_report;
  const RunOutput replayed = RunSim(replay, false);
  fs::remove(*replay.replay_path);
  EXPECT_EQ(replayed.code, original.code) << replayed.err;
  EXPECT_EQ(replayed.transcript, original.transcript);
  EXPECT_EQ(replayed_report.str(), report.str());
}

// Runs of the demo machine changed in one way are replayed as themselves: a machine that could
// not be kept awake (the same line, once), and a bank the system did not carry to the drive
// though the drive's status was good (the same failure, from the count of bytes sent).
TEST(Recording, ChangedMachinesAreReplayedAsThemselves) {
  const struct {
    const char* name;
    std::function<void(Json&)> change;
    const char* shown;     // in the transcript
    const char* recorded;  // in the recording
  } cases[] = {
      {"not kept awake", [](Json& s) { s["keep_awake"] = "refused"; }, "\"ev\":\"keep_awake\"",
       "\"ev\":\"keep_awake\""},
      {"bank not carried",
       [](Json& s) {
         s["drives"][0]["faults"] =
             Json::parse(R"([{"match": "bank", "bank": 1, "action": "status", "status": 0}])");
       },
       "Status:0x4 ; Err:Flash command(M) has problems.", "\"sent\":0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json scenario =
        Json::parse(std::ifstream(kSource / "sim" / "scenarios" / "demo.json", std::ios::binary));
    c.change(scenario);
    SimProgramOptions options;
    options.scenario_path = WriteTemp("changed.json", scenario.dump());
    const RunOutput original = RunSim(options, true);
    fs::remove(*options.scenario_path);
    ASSERT_NE(original.transcript.find(c.shown), std::string::npos) << original.transcript;
    ASSERT_NE(original.recording.find(c.recorded), std::string::npos);
    SimProgramOptions replay;
    replay.replay_path = WriteTemp("changed.jsonl", original.recording);
    const RunOutput replayed = RunSim(replay, false);
    fs::remove(*replay.replay_path);
    EXPECT_EQ(replayed.code, original.code) << replayed.err;
    EXPECT_EQ(replayed.transcript, original.transcript);
  }
}

// The recordings kept with the tests, made by scripts/record-corpus: the program must still send
// what it sent then, and show what it showed.
TEST(RecordingCorpus, EachRecordingStillReplays) {
  std::size_t replayed = 0;
  for (const auto& entry : fs::directory_iterator(kSource / "tests" / "recordings")) {
    if (entry.path().extension() != ".jsonl") continue;
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    SimProgramOptions options = ScenarioOptions(name == "builtin-demo" ? "" : name);
    options.replay_path = entry.path().string();
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string recording((std::istreambuf_iterator<char>(file)), {});
    const RunOutput run = RunSim(options, false);
    EXPECT_NE(run.code, kReplayDiverged) << run.err;
    EXPECT_NE(run.code, 2) << run.err;
    EXPECT_EQ(Lines(run.transcript), TranscriptOf(recording));
    ++replayed;
  }
  // One recording per example scenario and the built-in demo.
  EXPECT_EQ(replayed, Scenarios().size());
}

// A recording changed in one place: the replay ends there, naming the line and both commands.
TEST(ReplayDivergence, NamesTheLineAndBothSides) {
  const RunOutput original = RunSim(ScenarioOptions(""), true);
  ASSERT_EQ(original.code, 0) << original.err;
  const std::vector<Json> lines = Lines(original.recording);
  const auto first = [&lines](const std::function<bool(const Json&)>& match) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (match(lines[i])) return i;
    }
    ADD_FAILURE() << "no such line";
    return std::size_t{0};
  };
  const auto is_command = [](const Json& l) { return l["ev"] == "command"; };
  const auto is_write = [](const Json& l) { return l["ev"] == "command" && l["dir"] == 16; };
  struct Case {
    const char* name;
    std::function<bool(const Json&)> line;
    std::function<void(std::vector<Json>&, std::size_t)> change;
    std::string expected;  // in the message
  };
  const Case cases[] = {
      {"other command block", is_command,
       [](std::vector<Json>& l, std::size_t i) { l[i]["cdb"] = "00 00 00 00 00 00 00 00 00 00 00 00"; },
       "the recording has sptd D: [00 00"},
      {"other direction", is_command, [](std::vector<Json>& l, std::size_t i) { l[i]["dir"] = 0; },
       "dir 0 len 50, the program sent sptd D: [12 00 00 00 32"},
      {"other length", is_command, [](std::vector<Json>& l, std::size_t i) { l[i]["len"] = 64; },
       "len 64, the program sent"},
      {"other data sent", is_write,
       [](std::vector<Json>& l, std::size_t i) { l[i]["out_digest"] = "0000000000000000"; },
       "data 0000000000000000, the program sent"},
      {"a command the program does not send", is_command,
       [](std::vector<Json>& l, std::size_t i) { l.insert(l.begin() + i, l[i]); l[i]["cdb"] = "00 00 00 00 00 00 00 00 00 00 00 00"; },
       "the recording has sptd D: [00 00 00 00"},
      {"a command the recording lacks", is_write,
       [](std::vector<Json>& l, std::size_t i) { l.erase(l.begin() + i); },
       "dir 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Json> changed = lines;
    const std::size_t at = first(c.line);
    c.change(changed, at);
    const RunOutput run = ReplayLines(changed);
    EXPECT_EQ(run.code, kReplayDiverged);
    // The line named is the recording's first command from the change on.
    std::size_t named = at;
    while (named < changed.size() && changed[named]["ev"] != "command") ++named;
    EXPECT_NE(run.err.find("line " + std::to_string(named + 1) + ":"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    // Nothing after the point where it left the recording.
    const std::vector<Json> transcript = Lines(run.transcript);
    ASSERT_GE(transcript.size(), 2u);
    EXPECT_EQ(transcript[transcript.size() - 2]["ev"], "replay_diverged");
    EXPECT_EQ(transcript.back()["code"], kReplayDiverged);
  }
}

TEST(ReplayDivergence, ARunThatEndsBeforeTheRecordingDoes) {
  const RunOutput original = RunSim(ScenarioOptions(""), true);
  // The recording of a run that went on: a command after the last one.
  std::vector<Json> lines = Lines(original.recording);
  Json extra = lines[2];
  for (const Json& l : lines) {
    if (l["ev"] == "command") extra = l;
  }
  lines.insert(lines.end() - 1, extra);
  const RunOutput run = ReplayLines(lines);
  EXPECT_EQ(run.code, kReplayDiverged);
  EXPECT_NE(run.err.find("line " + std::to_string(lines.size() - 1) +
                         ": the run ended; the recording still has"),
            std::string::npos)
      << run.err;
}

TEST(ReplayLoad, RefusesWhatIsNotAUsableRecording) {
  const RunOutput original = RunSim(ScenarioOptions(""), true);
  const std::string header = original.recording.substr(0, original.recording.find('\n') + 1);
  const struct {
    const char* name;
    std::string text;
    const char* expected;
  } cases[] = {
      {"empty", "", "the file is empty"},
      {"a transcript", original.transcript, "line 1: not a recording"},
      {"a broken line", header + "{\"t_ms\":0,\"ev\":\"title\"}\n{not json\n",
       "line 3: not a JSON object"},
      {"a newer format",
       "{\"t_ms\":0,\"ev\":\"scenario\",\"name\":\"x\",\"recording\":9,\"nt_family\":true}\n",
       "line 1: recording format 9"},
      {"a command without its block",
       header + "{\"t_ms\":0,\"ev\":\"command\",\"path\":\"sptd\"}\n", "line 2: no \"device\""},
      {"more carried than sent",
       header + "{\"t_ms\":0,\"ev\":\"command\",\"path\":\"sptd\",\"device\":\"D:\",\"cdb\":\"00\","
                "\"dir\":16,\"len\":4,\"status\":0,\"sense\":\"00 00 00\",\"completed\":true,"
                "\"ioctl_error\":0,\"sent\":5}\n",
       "line 2: more data carried than the command sent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimProgramOptions options;
    options.replay_path = WriteTemp("bad.jsonl", c.text);
    const RunOutput run = RunSim(options, false);
    fs::remove(*options.replay_path);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    EXPECT_EQ(run.transcript, "");
  }
}

// The drive's serial number (INQUIRY bytes 40-55 of the scenario's drive) reaches a recording
// only when asked for; the masked recording still replays, since the program never reads it.
TEST(RecordingSerials, MaskedUnlessKept) {
  const auto inquiry_data = [](const std::string& recording) {
    for (const Json& l : Lines(recording)) {
      if (l["ev"] == "command" && l["cdb"].get<std::string>().rfind("12 ", 0) == 0 &&
          l.contains("data") && l["data"].get<std::string>().size() >= 80) {
        return l;
      }
    }
    return Json();
  };
  const std::string serial_hex = "534E3430323133333737";  // "SN40213377"
  const RunOutput masked = RunSim(ScenarioOptions("aspi-9x"), true);
  const Json masked_line = inquiry_data(masked.recording);
  ASSERT_FALSE(masked_line.is_null());
  EXPECT_EQ(masked_line["data"].get<std::string>().find(serial_hex), std::string::npos);
  EXPECT_EQ(masked_line["masked"], "36-37,40-49");
  EXPECT_NE(masked.recording.find("\"serials\":\"masked\""), std::string::npos);

  SimProgramOptions keep = ScenarioOptions("aspi-9x");
  keep.record_serials = true;
  const RunOutput kept = RunSim(keep, true);
  const Json kept_line = inquiry_data(kept.recording);
  EXPECT_EQ(kept_line["data"].get<std::string>().substr(80, serial_hex.size()), serial_hex);
  EXPECT_FALSE(kept_line.contains("masked"));
}

TEST(RecordingSerials, RangesOfTheAnswersThatHoldThem) {
  const std::uint8_t standard[12] = {0x12, 0, 0, 0, 50};
  const std::uint8_t serial_page[12] = {0x12, 1, 0x80, 0, 0xFC};
  const std::uint8_t other_page[12] = {0x12, 1, 0x83, 0, 0xFC};
  const std::uint8_t mode_sense[12] = {0x5A, 0, 0x2A};
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(SerialRanges(standard, 50), (Ranges{{36, 37}, {40, 49}}));
  EXPECT_EQ(SerialRanges(standard, 96), (Ranges{{36, 37}, {40, 55}}));
  EXPECT_EQ(SerialRanges(standard, 36), Ranges{});  // a drive that sends the standard part only
  EXPECT_EQ(SerialRanges(standard, 39), (Ranges{{36, 37}}));
  EXPECT_EQ(SerialRanges(serial_page, 24), (Ranges{{4, 23}}));
  EXPECT_EQ(SerialRanges(other_page, 24), Ranges{});
  EXPECT_EQ(SerialRanges(mode_sense, 256), Ranges{});
}

}  // namespace
}  // namespace omra
