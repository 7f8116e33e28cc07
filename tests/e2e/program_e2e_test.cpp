// The whole program on the simulator, from start-up to exit, seen through its transcript.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "image/ofs_builder.h"
#include "sim/scenario.h"
#include "tests/e2e/e2e_harness.h"

namespace omra {
namespace {

using e2e::InOrder;
using e2e::RunSim;

// The notice lines the program prints after the drive panel, in their printed order; the cases
// below take single lines from it as keys that must or must not appear.
const std::vector<std::string> kNotice = {
    "message: Important Notice: ",
    "message: 1. Before flashing, ensure that there is no media in the drive.",
    "message: 2. Do not restart or shut down your system until it prompts you",
    "message:     to do so.",
    "message:     Turning off your system in the midst of flashing will damage",
    "message:     your drive.",
};

// A drive whose identity matches the demo image, so it should be listed; kForeign has another
// vendor, product, family, kind and dialect, and the tests expect it to be left out of the list
// and off the console.
constexpr char kMatching[] =
    R"({"letter": "D", "vendor": "OMRA    ", "product": "DRV-0001P       ", "revision": "1.00",
        "family": "W0", "kind": "cd-rw", "dialect": "b"})";
constexpr char kForeign[] =
    R"({"letter": "E", "vendor": "OTHERCO ", "product": "DVD-ROM 16X     ", "revision": "2.10",
        "family": "Q1", "kind": "dvd-rom", "dialect": "a"})";

// Builds scenario JSON text by pasting: drives is a comma-joined list of drive objects, while
// answers and actions must already be JSON arrays. Extra, when given, must begin with a comma,
// because it is placed directly before the closing brace.
std::string Scenario(const std::string& drives, const std::string& answers,
                     const std::string& actions, const std::string& extra = {}) {
  // For example, Scenario(kForeign, R"(["ok"])", R"(["start"])") gives {"name": "case",
  // "platform": "nt", "drives": [{...}], "answers": ["ok"], "actions": ["start"]}.
  return R"({"name": "case", "platform": "nt", "drives": [)" + drives + R"(], "answers": )" +
         answers + R"(, "actions": )" + actions + extra + "}";
}

TEST(SimProgram, DemoListsTheMatchingDriveAsksAndShowsTheNotice) {
  // An empty scenario string runs the demo, as this test and DemoFlashesAndOffersTheRestart use
  // it; errors is passed to the failure message so that a non-zero exit shows why.
  const e2e::Run run = RunSim("");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  std::vector<std::string> expected = {
      "caption: OMRAFlash V1.10", "drives: OMRA    DRV-0001P        1.00", "box: WARNING: ok",
      "panel: OMRA    DRV-0001P        1.00", "caption: DRV-0001P Firmware Updater"};
  expected.insert(expected.end(), kNotice.begin(), kNotice.end());
  expected.push_back("exit: 0");
  EXPECT_TRUE(InOrder(run.keys, expected));
  // The foreign drive must appear nowhere on the console, not even as an unselected entry.
  EXPECT_EQ(run.console.find("OTHERCO"), std::string::npos);
  EXPECT_NE(run.console.find("This flash tool only supports"), std::string::npos);
  // The trailing newline checks that the last notice line is printed whole and ends its own line.
  EXPECT_NE(run.console.find("    your drive.\n"), std::string::npos);
  // Every line carries the virtual time, and the time never runs backwards.
  std::uint64_t last = 0;
  for (const auto& e : run.events) {
    ASSERT_TRUE(e.contains("t_ms"));
    EXPECT_GE(e["t_ms"].get<std::uint64_t>(), last);
    last = e["t_ms"];
  }
}

using Case = e2e::TranscriptCase;

class ProgramRuns : public ::testing::TestWithParam<Case> {};

// ExpectTranscript checks one case. Going by the cases, the first list holds keys the run must
// show in order, the second holds keys it must not show, and the optional third is given only by
// CancelAtConfirmation.
TEST_P(ProgramRuns, TranscriptHoldsTheExpectedEvents) {
  e2e::ExpectTranscript(GetParam());
}

// In CancelAtConfirmation, cancelling the warning box ends the run before the notice, the panel or
// any flashing. NoMatchingDrive needs two ok answers, one for the warning and one for the error
// box. A held instance guard exits 0 showing nothing, while a failing guard still starts fully. In
// SecondDriveSelected, select:1 moves the panel to the 1.07 drive; select:7 names no listed item
// and only the close and exit are required after it. The test names come from each case's name, so
// every name must be a unique identifier of letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ProgramRuns,
    ::testing::Values(
        Case{"CancelAtConfirmation",
             Scenario(std::string(kMatching) + "," + kForeign, R"(["ok"])", R"(["start"])"),
             {"box: WARNING: cancel", "exit: 0"},
             {kNotice[0], "panel: OMRA    DRV-0001P        1.00", "message: Flashing .."},
             {"cancel"}},
        Case{"NoMatchingDrive",
             Scenario(kForeign, R"(["ok", "ok"])", R"(["start"])"),
             {"box: WARNING: ok", "box: ERROR: ok", "close", "exit: 0"},
             {kNotice[0], "message: Flashing .."}},
        Case{"SecondInstanceShowsNothing",
             Scenario(kMatching, R"(["ok"])", R"(["start"])",
                      R"(, "instance_guard": {"held": ["MyAPP"]})"),
             {"exit: 0"},
             {"box: WARNING: ok", "caption: OMRAFlash V1.10"}},
        Case{"GuardFailureStartsAnyway",
             Scenario(kMatching, R"(["ok"])", R"(["statusbar-dblclick"])",
                      R"(, "instance_guard": {"fails": true})"),
             {"box: WARNING: ok", kNotice[5], "caption: OMRAFlash V1.10", "exit: 0"},
             {"message: Flashing .."}},
        Case{"SecondDriveSelected",
             Scenario(std::string(kMatching) + "," +
                          R"({"letter": "F", "vendor": "OMRA    ", "product": "DRV-0001P       ",
                              "revision": "1.07", "family": "W0", "kind": "cd-rw"})",
                      R"(["ok"])", R"(["select:1", "select:7", "exit"])"),
             {"drives: OMRA    DRV-0001P        1.00 | OMRA    DRV-0001P        1.07",
              "panel: OMRA    DRV-0001P        1.00", "panel: OMRA    DRV-0001P        1.07",
              "close", "exit: 0"},
             {}},
        Case{"DemoFlashesAndOffersTheRestart",
             "",
             {"box: WARNING: ok", "message: Flashing ..", "message: Flash Complete!!",
              "message: Firmware Verify ok!!", "box: Warning: ok", "restart", "exit: 0"},
             {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Two matching drives are listed and the only scripted action is select:1; there is no exit
// action, yet a close must still be recorded.
TEST(SimProgram, ALoneSelectionAndTheCloseAtTheEndAreRecorded) {
  const std::string second = R"({"letter": "F", "vendor": "OMRA    ", "product": "DRV-0001P       ",
                                 "revision": "1.07", "family": "W0", "kind": "cd-rw"})";
  const e2e::Run run =
      RunSim(Scenario(std::string(kMatching) + "," + second, R"(["ok"])", R"(["select:1"])"));
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  std::vector<int> selections;
  // Select events are picked out by their "ev" field, and their index is the position in the drive
  // list.
  for (const auto& e : run.events) {
    if (e["ev"] == "select") selections.push_back(e["index"]);
  }
  // The leading 0 is the selection the program makes itself at start-up, before the scripted
  // select:1.
  EXPECT_EQ(selections, (std::vector<int>{0, 1}));
  ASSERT_GE(run.events.size(), 2u);
  // The close must be the event just before the last one, which ends the run.
  const auto& close = run.events[run.events.size() - 2];
  EXPECT_EQ(close["ev"], "close");
  // The program did not refuse the close.
  EXPECT_EQ(close["allowed"], true);
}

// An update on a machine that cannot be kept awake goes on; the line that says so goes to stderr
// and once into the transcript (two updates run), never into the message list or the window.
TEST(SimProgram, AMachineThatCannotBeKeptAwakeIsToldOnceAndTheUpdatesGoOn) {
  // Each entry pairs the scenario's keep_awake value with the reason text that must follow the
  // line; "kept" is the only entry where the machine can be kept awake, so no line is expected for
  // it.
  struct Machine {
    const char* keep_awake;
    const char* why;  // in the line; nullptr: no line at all
  };
  constexpr char kLine[] = "the machine cannot be kept from sleeping or shutting down";
  for (const Machine& c :
       {Machine{"kept", nullptr}, Machine{"no_bus", "(there is no system bus)"},
        Machine{"no_answer", "(the system bus or the login manager did not answer)"},
        Machine{"no_library", "(the bus library (libsystemd) is missing)"},
        Machine{"refused", "(the login manager refused: Permission denied)"}}) {
    SCOPED_TRACE(c.keep_awake);
    // Two start actions run two full updates, which lets the test prove the line is told once per
    // run, not once per update.
    const e2e::Run run =
        RunSim(Scenario(kMatching, R"(["ok"])", R"(["start", "start"])",
                        std::string(R"(, "keep_awake": ")") + c.keep_awake + "\""));
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<nlohmann::json> told;
    std::size_t verified = 0;
    for (const auto& e : run.events) {
      if (e["ev"] == "keep_awake") told.push_back(e);
      if (e["ev"] == "message") {
        // No message in the list may mention sleeping, whatever the keep_awake setting.
        EXPECT_EQ(e["text"].get<std::string>().find("sleeping"), std::string::npos) << e;
        // Counting the verify messages proves that both updates ran to the end despite the failure
        // to keep the machine awake.
        if (e["text"] == "Firmware Verify ok!!") ++verified;
      }
    }
    EXPECT_EQ(verified, 2u);
    // The line must never reach the console window, in any of the entries.
    EXPECT_EQ(run.console.find(kLine), std::string::npos);
    if (c.why == nullptr) {
      EXPECT_TRUE(told.empty());
      EXPECT_EQ(run.errors.find(kLine), std::string::npos) << run.errors;
      continue;
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["ok"], false);
    // The reason field repeats the scenario's keep_awake value verbatim, for example "no_bus".
    EXPECT_EQ(told[0]["reason"], c.keep_awake);
    const std::string text = told[0]["text"];
    EXPECT_NE(text.find(kLine), std::string::npos) << text;
    EXPECT_NE(text.find(c.why), std::string::npos) << text;
    // The same line on stderr, once.
    const std::size_t at = run.errors.find(text);
    ASSERT_NE(at, std::string::npos) << run.errors;
    // The search starts just past the first full copy of the text on stderr, so any further copy
    // of the line after it fails the test.
    EXPECT_EQ(run.errors.find(kLine, at + text.size()), std::string::npos) << run.errors;
    // Said as the first update begins, before anything reaches the drive for the flash.
    EXPECT_TRUE(InOrder(run.keys, {"box: WARNING: ok", "keep_awake", "message: Flashing ..",
                                   "message: Flash Complete!!"}));
  }
}

// Runs the simulated program directly with a scenario file and a transcript path, capturing stdout
// and stderr in string streams. Each test gets its own directory named from the process id and the
// test name, so tests and parallel runs do not share files. TearDown removes the directory.
class TranscriptFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::path(::testing::TempDir()) /
          ("transcript-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    scenario = (dir / "s.json").string();
    // Every test starts from the demo scenario and rewrites the file when it needs another one.
    std::ofstream(scenario) << sim::DemoScenarioJson().dump();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Returns the program's exit code, and these tests expect 2 for a refused run. The input stream
  // is empty, so any keyboard read meets end of input at once.
  int Run(const std::string& transcript) {
    SimProgramOptions options;
    options.scenario_path = scenario;
    options.transcript_path = transcript;
    ConsoleOptions console;
    console.out = &out;
    console.in = &in;
    return RunSimProgram(options, console, err);
  }
  std::filesystem::path dir;
  std::string scenario;
  std::ostringstream out;
  std::istringstream in;
  std::ostringstream err;
};

// Reads in binary so that image bytes and line endings compare exactly; a file that cannot be
// opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A transcript named after a file the run reads would empty it: the scenario itself, or an image
// it carries, by its own name, another spelling, a link or a second hard link.
TEST_F(TranscriptFile, NoInputIsEverOverwritten) {
  const ByteVector image = BuildDemoImage();
  {
    // The image file sits in the scenario's directory and is named there only as "slot.ofs", so
    // the program must resolve it relative to the scenario.
    std::ofstream slot(dir / "slot.ofs", std::ios::binary);
    slot.write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
  }
  nlohmann::json json = sim::DemoScenarioJson();
  json["slots"] = {{"slot1", "slot.ofs"}};  // beside the scenario
  std::ofstream(scenario) << json.dump();
  // Both inputs are captured before any run; each refused case compares them again to prove
  // neither file was truncated.
  const std::string scenario_text = ReadFile(scenario);
  const std::string image_text(image.begin(), image.end());

  struct Named {
    std::filesystem::path transcript;
    std::string says;
  };
  std::vector<Named> cases = {
      {scenario, "is the scenario file"},
      {dir / "." / "s.json", "is the scenario file"},
      {dir / "slot.ofs", "is the image of slot 1"},
      {dir / "sub" / ".." / "slot.ofs", "is the image of slot 1"},
  };
  // The sub directory must exist for the "sub/.." spelling to resolve on the file system, and it
  // is made before the first run.
  std::filesystem::create_directory(dir / "sub");
  // Windows lets only privileged users make a symbolic link; there the link cases are left out.
  std::error_code link_error;
  std::filesystem::create_symlink(scenario, dir / "link.json", link_error);
  if (!link_error) {
    // The relative target resolves against the link's own directory, so it reaches slot.ofs. The
    // throwing overload is used because the first link has already shown that links can be made
    // here.
    std::filesystem::create_symlink("slot.ofs", dir / "link.ofs");
    cases.push_back({dir / "link.json", "is the scenario file"});
    cases.push_back({dir / "link.ofs", "is the image of slot 1"});
  }
  std::error_code hard_error;
  // Hard links can fail on some file systems, and then that case is dropped. A hard link has its
  // own path but is the same file as slot.ofs.
  std::filesystem::create_hard_link(dir / "slot.ofs", dir / "hard.ofs", hard_error);
  if (!hard_error) cases.push_back({dir / "hard.ofs", "is the image of slot 1"});

  for (const Named& c : cases) {
    // err is cleared so each case's message is checked on its own; out is never cleared, so the
    // empty check also covers every earlier case.
    err.str("");
    EXPECT_EQ(Run(c.transcript.string()), 2) << c.transcript;
    EXPECT_NE(err.str().find(c.says), std::string::npos) << c.transcript << ": " << err.str();
    EXPECT_NE(err.str().find("name another file"), std::string::npos) << err.str();
    EXPECT_EQ(ReadFile(scenario), scenario_text) << c.transcript;
    EXPECT_EQ(ReadFile(dir / "slot.ofs"), image_text) << c.transcript;
    EXPECT_TRUE(out.str().empty()) << c.transcript;  // refused before the program starts
  }
  // Any other name is written, with the scenario's own slot in use.
  err.str("");
  // The scenario still names slot.ofs, so this run also shows that the slot image is read
  // correctly.
  EXPECT_EQ(Run((dir / "run.jsonl").string()), 0) << err.str();
  EXPECT_NE(ReadFile(dir / "run.jsonl").find(R"("ev":"exit")"), std::string::npos);
}

TEST_F(TranscriptFile, IsOpenedOnlyOnceTheScenarioIsRead) {
  // Stands for a transcript left by an earlier run.
  std::ofstream(dir / "run.jsonl", std::ios::binary) << "an earlier run\n";
  // "floppy" is not an accepted kind, so reading the scenario fails and names the field path.
  std::ofstream(scenario) << R"({"drives": [{"letter": "D", "kind": "floppy"}]})";
  EXPECT_EQ(Run((dir / "run.jsonl").string()), 2);
  EXPECT_NE(err.str().find("drives[0].kind"), std::string::npos) << err.str();
  // The unchanged content proves that the transcript is neither opened nor truncated before the
  // scenario has been read and checked.
  EXPECT_EQ(ReadFile(dir / "run.jsonl"), "an earlier run\n");
  // A scenario that can be run replaces what was there.
  std::ofstream(scenario) << sim::DemoScenarioJson().dump();
  EXPECT_EQ(Run((dir / "run.jsonl").string()), 0) << err.str();
  // rfind with position 0 returns 0 only when the file begins with the text, so the old line is
  // gone and the first event is the scenario at time 0.
  EXPECT_EQ(ReadFile(dir / "run.jsonl").rfind(R"({"t_ms":0,"ev":"scenario")", 0), 0u);
}

TEST_F(TranscriptFile, AWriteErrorIsAnError) {
  // Opening /dev/full works, but every write to it fails; on systems without it the test is
  // skipped.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // A failed write must end with exit code 2, not a quietly short transcript.
  EXPECT_EQ(Run("/dev/full"), 2);
  EXPECT_NE(err.str().find("cannot write the transcript '/dev/full'"), std::string::npos)
      << err.str();
}

TEST(SimProgram, MalformedScenarioNamesTheFieldAndExitsWithTwo) {
  // The same bad kind through the harness: exit 2, the field is named, and no transcript keys
  // appear at all.
  const e2e::Run run = RunSim(R"({"drives": [{"letter": "D", "kind": "floppy"}]})");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.errors.find("drives[0].kind"), std::string::npos) << run.errors;
  EXPECT_TRUE(run.keys.empty());
}

TEST(SimProgram, UnknownAnswerIsRefused) {
  // The second RunSim argument supplies answers, which the error refers to as --answer; an answer
  // word the program does not know is refused with exit 2.
  const e2e::Run run = RunSim("", {"maybe"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.errors.find("--answer"), std::string::npos) << run.errors;
}

TEST(SimProgram, AnswersFromTheKeyboardWhenTheScenarioHasNone) {
  // Piped input: "c" cancels the confirmation.
  const std::string scenario = R"({"drives": [)" + std::string(kMatching) + "]}";
  const e2e::Run cancelled = RunSim(scenario, {}, "c\n");
  EXPECT_TRUE(InOrder(cancelled.keys, {"box: WARNING: cancel", "exit: 0"}));
  // End of input is the box's default: Cancel for OK/Cancel.
  const e2e::Run eof = RunSim(scenario, {}, "");
  EXPECT_TRUE(InOrder(eof.keys, {"box: WARNING: cancel", "exit: 0"}));
  // The unknown line "x" does not settle the box; the "ok" on the next line confirms it.
  const e2e::Run ok = RunSim(scenario, {}, "x\nok\n");
  EXPECT_TRUE(InOrder(ok.keys, {"box: WARNING: ok", kNotice[0], "exit: 0"}));
}

}  // namespace
}  // namespace omra
