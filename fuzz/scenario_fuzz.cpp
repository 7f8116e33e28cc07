// A scenario from hostile text: the loader either refuses it with a ScenarioError or gives a
// machine on which the whole program then runs to its end, transcript and all.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "programs/sim_program.h"
#include "sim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    return -1;  // not a scenario: keep it out of the corpus
  }
  try {
    (void)omra::sim::LoadScenarioJson(root, "");
  } catch (const omra::sim::ScenarioError&) {
    return 0;
  }
  // The same text through the program, as omraflash-sim runs a scenario file.
  std::ostringstream err;
  std::ostringstream out;
  std::istringstream in;
  std::ostringstream transcript;
  omra::ConsoleOptions console;
  console.out = &out;
  console.in = &in;
  // The program reads its scenario from a file.
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("omra-scenario-fuzz-" + std::to_string(::getpid()) + ".json"))
                                      .string();
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
  }
  omra::SimProgramOptions options;
  options.scenario_path = path;
  const int code = omra::RunSimProgramTo(options, console, err, &transcript);
  if (code != 0 && code != 2) std::abort();
  // A run always ends with its exit line.
  if (code == 0 && transcript.str().rfind("\"ev\":\"exit\"") == std::string::npos) std::abort();
  return 0;
}
