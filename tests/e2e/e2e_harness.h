#pragma once
// Runs omraflash-sim in-process on a scenario and turns its transcript into short keys that a
// table of cases can expect in order:
//   "message: <text>", "box: <caption>: <answer>", "caption: <text>", "panel: <text>",
//   "drives: <item> | <item>", "show_message: <text>", "error_box: <text>",
//   "reg_write: <name>=<value>", "restart", "exit: <code>", "command: <cdb hex>".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "programs/sim_program.h"

namespace omra::e2e {

struct Run {
  int exit_code = -1;
  std::string console;
  std::string errors;
  std::vector<nlohmann::json> events;
  std::vector<std::string> keys;
};

inline std::string KeyOf(const nlohmann::json& e) {
  const std::string ev = e.at("ev");
  if (ev == "message" || ev == "caption" || ev == "panel" || ev == "show_message" ||
      ev == "error_box") {
    return ev + ": " + e.at("text").get<std::string>();
  }
  if (ev == "box") {
    return "box: " + e.at("caption").get<std::string>() + ": " + e.at("answer").get<std::string>();
  }
  if (ev == "drive_list") {
    std::string out = "drives:";
    const char* sep = " ";
    for (const auto& item : e.at("items")) {
      out += sep + item.get<std::string>();
      sep = " | ";
    }
    return out;
  }
  if (ev == "reg_write") {
    return "reg_write: " + e.at("name").get<std::string>() + "=" + e.at("value").get<std::string>();
  }
  if (ev == "exit") return "exit: " + std::to_string(e.at("code").get<int>());
  if (ev == "command") return "command: " + e.at("cdb").get<std::string>();
  return ev;
}

// `scenario_json` empty: the built-in demo. `input`: what the operator types.
inline Run RunSim(const std::string& scenario_json, std::vector<std::string> answers = {},
                  const std::string& input = {}) {
  SimProgramOptions options;
  std::string path;
  if (!scenario_json.empty()) {
    static int counter = 0;
    // ctest runs every test in a process of its own, side by side: the name carries the pid.
    path = ::testing::TempDir() + "/e2e_scenario_" + std::to_string(::getpid()) + "_" +
           std::to_string(++counter) + ".json";
    std::ofstream(path) << scenario_json;
    options.scenario_path = path;
  }
  options.answers = std::move(answers);
  std::ostringstream out;
  std::istringstream in(input);
  std::ostringstream err;
  std::ostringstream transcript;
  ConsoleOptions console;
  console.out = &out;
  console.in = &in;
  Run run;
  run.exit_code = RunSimProgramTo(options, console, err, &transcript);
  run.console = out.str();
  run.errors = err.str();
  std::istringstream lines(transcript.str());
  std::string line;
  while (std::getline(lines, line)) {
    run.events.push_back(nlohmann::json::parse(line));
    run.keys.push_back(KeyOf(run.events.back()));
  }
  if (!path.empty()) std::filesystem::remove(path);
  return run;
}

// Whether `expected` occurs in `keys` in this order (other keys may lie between).
inline ::testing::AssertionResult InOrder(const std::vector<std::string>& keys,
                                          const std::vector<std::string>& expected) {
  std::size_t at = 0;
  for (const std::string& want : expected) {
    while (at < keys.size() && keys[at] != want) ++at;
    if (at == keys.size()) {
      std::string seen;
      for (const auto& k : keys) {
        if (k.rfind("command:", 0) != 0) seen += "\n  " + k;
      }
      return ::testing::AssertionFailure() << "missing (in order): " << want << "\nseen:" << seen;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

inline bool Contains(const std::vector<std::string>& keys, const std::string& key) {
  for (const auto& k : keys) {
    if (k == key) return true;
  }
  return false;
}

// One row of a transcript table: a scenario (empty: the demo), the keys expected in order, the
// keys that must not appear, and answers that override the scenario's.
struct TranscriptCase {
  const char* name;
  std::string scenario;
  std::vector<std::string> expected;
  std::vector<std::string> absent;
  std::vector<std::string> answers = {};
  friend void PrintTo(const TranscriptCase& c, std::ostream* os) { *os << c.name; }
};

inline void ExpectTranscript(const TranscriptCase& c) {
  const Run run = RunSim(c.scenario, c.answers);
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_TRUE(InOrder(run.keys, c.expected));
  for (const auto& key : c.absent) EXPECT_FALSE(Contains(run.keys, key)) << key;
}

}  // namespace omra::e2e
