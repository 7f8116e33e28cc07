// The real omraflash.exe, worked by omraflash-operator through its window, against the simulated
// WNASPI32.DLL in the system directory (under Wine in CI, with an X server for the windows).
//
// Each case is one run: the operator's transcript (boxes, message lines, close requests, the
// session-end question of a restart, exit code) and the library's transcript (every command that
// reached a virtual drive) are turned into short keys and checked in order.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "atapi/read_only_commands.h"

namespace {

using Json = nlohmann::json;

// A path of the build as Windows sees it: Wine shows the build machine's root as Z:.
std::string WindowsPath(std::string path) {
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

const std::string kExe = WindowsPath(OMRA_E2E_EXE);
const std::string kOperator = WindowsPath(OMRA_E2E_OPERATOR);
const std::string kLibrary = WindowsPath(OMRA_E2E_LIBRARY);
const std::string kScenarios = WindowsPath(OMRA_E2E_SCENARIOS);
const std::string kWork = WindowsPath(OMRA_E2E_WORK);

std::vector<Json> ReadLines(const std::string& path) {
  std::vector<Json> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(Json::parse(line));
  }
  return lines;
}

// "box: WARNING: <text>: okcancel: ok", "message: <text>", "close: refused",
// "endsession: refused", "restart",
// "second_copy: ended 0 no window", "exit: 0".
std::string KeyOf(const Json& e) {
  const std::string ev = e.at("ev");
  if (ev == "message" || ev == "caption") return ev + ": " + e.at("text").get<std::string>();
  if (ev == "box") {
    return "box: " + e.at("caption").get<std::string>() + ": " + e.at("text").get<std::string>() +
           ": " + e.at("buttons").get<std::string>() +
           (e.at("system_modal").get<bool>() ? " system-modal" : "") + ": " +
           e.at("answer").get<std::string>();
  }
  if (ev == "close") return std::string("close: ") + (e.at("allowed") ? "allowed" : "refused");
  if (ev == "endsession") {
    if (!e.at("answered").get<bool>()) return "endsession: no answer";
    return std::string("endsession: ") + (e.at("allowed") ? "allowed" : "refused");
  }
  if (ev == "second_copy") {
    return std::string("second_copy: ") + (e.at("ended") ? "ended " : "running ") +
           std::to_string(e.at("code").get<unsigned>()) +
           (e.at("window") ? " window" : " no window");
  }
  if (ev == "exit") return "exit: " + std::to_string(e.at("code").get<unsigned>());
  if (ev == "error") return "error: " + e.at("text").get<std::string>();
  return ev;
}

struct OperatorRun {
  DWORD operator_code = 0;
  std::vector<std::string> keys;
  std::vector<Json> commands;  // what reached the virtual drives
  bool library_loaded = false;
};

struct Case {
  const char* name;
  const char* windows;   // "98" or "nt"
  const char* scenario;  // a file of the scenarios folder
  std::vector<std::string> answers;
  std::vector<std::string> actions;
  // Keys expected in this order, each the start of a key; others may come between them.
  std::vector<std::string> expected;
  // Keys expected somewhere: the caption is read from the window and the lines from the list,
  // two ways that do not keep their order between them.
  std::vector<std::string> anywhere;
  // No key may start with one of these.
  std::vector<std::string> absent;
  // The drive refused a write of the image: the refused write is the last data sent to it.
  bool write_refused = false;
  // The program's command line.
  std::vector<std::string> exe_args = {};
};

// A failing case names itself, not its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class WindowsProgram : public testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    // Wine shows the windows on the X server of DISPLAY (a virtual one in CI).
    ASSERT_NE(GetEnvironmentVariableA("DISPLAY", nullptr, 0), 0u)
        << "no DISPLAY: run the Windows tests under an X server (make windows-test does)";
    char system_dir[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryA(system_dir, MAX_PATH), 0u);
    const std::string target = std::string(system_dir) + "\\WNASPI32.DLL";
    ASSERT_TRUE(CopyFileA(kLibrary.c_str(), target.c_str(), FALSE))
        << kLibrary << " -> " << target << ": error " << GetLastError();
    CreateDirectoryA(kWork.c_str(), nullptr);
  }

  static OperatorRun RunOperator(const Case& c) {
    const std::string base = kWork + "\\" + c.name;
    const std::string seen = base + ".operator.jsonl";
    const std::string sent = base + ".library.jsonl";
    DeleteFileA(seen.c_str());
    DeleteFileA(sent.c_str());
    // The program inherits these; the library reads them.
    SetEnvironmentVariableA("OMRA_SIM_SCENARIO", (kScenarios + "\\" + c.scenario).c_str());
    SetEnvironmentVariableA("OMRA_SIM_TRANSCRIPT", sent.c_str());

    std::string command = "\"" + kOperator + "\" --exe \"" + kExe + "\" --windows " + c.windows +
                          " --transcript \"" + seen + "\" --timeout 240";
    for (const auto& answer : c.answers) command += " --answer " + answer;
    for (const auto& action : c.actions) command += " --action " + action;
    for (const auto& arg : c.exe_args) command += " --exe-arg " + arg;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    OperatorRun run;
    if (!CreateProcessA(kOperator.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
      ADD_FAILURE() << "cannot start " << kOperator << ": error " << GetLastError();
      return run;
    }
    WaitForSingleObject(process.hProcess, 300000);
    GetExitCodeProcess(process.hProcess, &run.operator_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    for (const Json& e : ReadLines(seen)) run.keys.push_back(KeyOf(e));
    for (const Json& e : ReadLines(sent)) {
      run.library_loaded = true;
      if (e.at("ev") == "command") run.commands.push_back(e);
      if (e.at("ev") == "error") ADD_FAILURE() << e.dump();
    }
    return run;
  }
};

std::string Joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& key : keys) out += "  " + key + "\n";
  return out;
}

TEST_P(WindowsProgram, RunsAsTheOperatorSeesIt) {
  const Case& c = GetParam();
  const OperatorRun run = RunOperator(c);
  ASSERT_EQ(run.operator_code, 0u) << "the program did not end in time\n" << Joined(run.keys);

  std::size_t at = 0;
  for (const auto& want : c.expected) {
    while (at < run.keys.size() && run.keys[at].rfind(want, 0) != 0) ++at;
    ASSERT_LT(at, run.keys.size()) << "missing, or out of order: " << want << "\nseen:\n"
                                   << Joined(run.keys);
    ++at;
  }
  for (const auto& want : c.anywhere) {
    EXPECT_TRUE(std::any_of(run.keys.begin(), run.keys.end(),
                            [&](const std::string& key) { return key.rfind(want, 0) == 0; }))
        << "missing: " << want << "\nseen:\n"
        << Joined(run.keys);
  }
  for (const auto& key : run.keys) {
    for (const auto& never : c.absent) EXPECT_NE(key.rfind(never, 0), 0u) << key;
  }

  if (std::string(c.windows) == "98") {
    // The ASPI path: every command went through the library to the virtual drives.
    ASSERT_TRUE(run.library_loaded) << "the program did not load WNASPI32.DLL";
    ASSERT_FALSE(run.commands.empty());
    for (const Json& command : run.commands) EXPECT_EQ(command.at("path"), "aspi");
  } else {
    // The NT family reaches drives through drive letters; the ASPI library stays unloaded.
    EXPECT_FALSE(run.library_loaded);
  }

  // Statuses of the commands that carried data to the drive, in order (ASPI: 1 done, 4 error).
  std::vector<int> writes;
  for (const Json& command : run.commands) {
    if (command.at("dir") == 16) writes.push_back(command.at("status"));
  }
  if (c.write_refused) {
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), 4) << "the refused write must be the last data sent";
    EXPECT_EQ(std::count(writes.begin(), writes.end(), 4), 1);
  } else {
    EXPECT_EQ(std::count(writes.begin(), writes.end(), 4), 0);
  }
}

// --check: the report in a box and in omraflash-check.txt beside the program; only reading
// commands reached the drives.
TEST_F(WindowsProgram, CheckWritesTheReportBesideTheProgramAndShowsIt) {
  const std::string report_path =
      kExe.substr(0, kExe.find_last_of('\\') + 1) + "omraflash-check.txt";
  DeleteFileA(report_path.c_str());
  Case c{"CheckOnWindows98", "98", "update-9x.json", {"ok"}, {}, {}, {}, {}, false, {"--check"}};
  const OperatorRun run = RunOperator(c);
  ASSERT_EQ(run.operator_code, 0u) << Joined(run.keys);

  std::ifstream in(report_path, std::ios::binary);
  ASSERT_TRUE(in) << "no report at " << report_path << "\n" << Joined(run.keys);
  const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(report.rfind("OMRAFlash ", 0), 0u) << report;
  EXPECT_NE(report.find("\r\nResult: the carried firmware fits 1 of 2 drives.\r\n"),
            std::string::npos)
      << report;

  const auto box = std::find_if(run.keys.begin(), run.keys.end(), [](const std::string& key) {
    return key.rfind("box: OMRAFlash: OMRAFlash ", 0) == 0;
  });
  ASSERT_NE(box, run.keys.end()) << Joined(run.keys);
  EXPECT_NE(box->find("Result: the carried firmware fits 1 of 2 drives."), std::string::npos)
      << *box;
  EXPECT_EQ(run.keys.back(), "exit: 0") << Joined(run.keys);

  ASSERT_TRUE(run.library_loaded);
  ASSERT_FALSE(run.commands.empty());
  for (const Json& command : run.commands) {
    std::vector<std::uint8_t> cdb;
    for (std::size_t at = 0; at + 2 <= command.at("cdb").get<std::string>().size(); at += 3) {
      cdb.push_back(static_cast<std::uint8_t>(
          std::stoul(command.at("cdb").get<std::string>().substr(at, 2), nullptr, 16)));
    }
    ASSERT_GE(cdb.size(), 6u);
    EXPECT_NE(omra::FindReadOnlyCommand(cdb.data(), command.at("dir").get<std::uint8_t>()),
              nullptr)
        << command.dump();
  }
}

// --record: the program's recording holds every command as the library saw it, in order, with
// what the window showed. `make windows-test` then replays it on the simulator (tests/replay-check):
// the replay must show the same run.
TEST_F(WindowsProgram, RecordsEveryCommandAsTheLibrarySawIt) {
  const std::string recording = kWork + "\\record-98.jsonl";
  DeleteFileA(recording.c_str());
  Case c{"RecordOnWindows98", "98", "update-9x.json", {"ok"}, {"start"}, {}, {}, {}, false,
         {"--record", recording}};
  const OperatorRun run = RunOperator(c);
  ASSERT_EQ(run.operator_code, 0u) << Joined(run.keys);
  const std::vector<Json> lines = ReadLines(recording);
  ASSERT_FALSE(lines.empty()) << "no recording at " << recording << "\n" << Joined(run.keys);
  EXPECT_EQ(lines.front().at("program"), "omraflash.exe");
  EXPECT_EQ(lines.front().at("transport"), "aspi");
  EXPECT_EQ(lines.back().at("ev"), "exit");

  const auto fields = [](const Json& command) {
    Json kept;
    for (const char* key : {"path", "device", "cdb", "dir", "len", "status", "sense", "completed"}) {
      kept[key] = command.at(key);
    }
    return kept;
  };
  std::vector<Json> recorded;
  std::vector<std::string> messages;
  for (const Json& line : lines) {
    if (line.at("ev") == "command") recorded.push_back(fields(line));
    if (line.at("ev") == "message") messages.push_back(line.at("text"));
  }
  std::vector<Json> seen;
  for (const Json& command : run.commands) seen.push_back(fields(command));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(recorded, seen);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Firmware Verify ok!!"), messages.end());
}

const std::string kConfirm = "box: WARNING: This flash tool only supports\n\n OMRA    DRV-0001P";
const std::string kRestartBox =
    "box: Warning: Reboot this computer right now ?: ok system-modal: ok";

INSTANTIATE_TEST_SUITE_P(
    Wine, WindowsProgram,
    testing::Values(
        Case{"WholeUpdateOnWindows98",
             "98",
             "update-9x.json",
             {"ok"},
             {"start"},
             {kConfirm, "message: Important Notice: ", "message: Flashing ..",
              "message: Flash Complete!!", "message: Firmware Verify ok!!", kRestartBox, "restart",
              "exit: 0"},
             {"caption: DRV-0001P Firmware Updater"},
             {"message: Err:", "error:"}},
        Case{"RefusedBankWriteIsReportedAsAFailure",
             "98",
             "bank-refused-9x.json",
             {"ok"},
             {"start"},
             {kConfirm, "message: Flashing ..", "message: Err:", "exit: 0"},
             {},
             {"message: Flash Complete!!", "message: Firmware Verify ok!!",
              "box: Warning:", "restart", "error:"},
             true},
        Case{"CloseBoxIsRefusedWhileTheDriveIsFlashed",
             "98",
             "update-9x.json",
             {"ok"},
             {"start", "close"},
             {kConfirm, "close: refused", "message: Flash Complete!!",
              "message: Firmware Verify ok!!", kRestartBox, "restart", "exit: 0"},
             {},
             {"close: allowed", "error:"}},
        Case{"SessionEndIsRefusedWhileTheDriveIsFlashed",
             "98",
             "update-9x.json",
             {"ok"},
             {"start", "endsession"},
             {kConfirm, "endsession: refused", "message: Flash Complete!!",
              "message: Firmware Verify ok!!", kRestartBox, "restart", "exit: 0"},
             {},
             {"endsession: allowed", "endsession: no answer", "error:"}},
        Case{"SessionEndGoesThroughOnceTheUpdateHasEnded",
             "98",
             "bank-refused-9x.json",
             {"ok"},
             {"start", "idle", "endsession"},
             {kConfirm, "message: Flashing ..", "message: Err:", "endsession: allowed", "exit: 0"},
             {},
             {"endsession: refused", "endsession: no answer", "error:"},
             true},
        Case{"SecondCopyEndsAtOnce",
             "98",
             "update-9x.json",
             {"ok"},
             {"second-copy"},
             {kConfirm, "message: Important Notice: ", "second_copy: ended 0 no window", "exit: 0"},
             {},
             {"error:"}},
        Case{"NtFamilyWithoutDrivesFindsNothingToUpdate",
             "nt",
             "update-9x.json",
             {"ok"},
             {},
             {"box: WARNING: This flash tool only supports",
              "box: ERROR: Can't find the device to upgrade !!: ok: ok", "exit: 0"},
             {},
             {"message:", "error:"}}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
