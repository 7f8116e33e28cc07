#pragma once
// Scenarios: a machine with its drives, registry and failures, and what the operator does,
// described in JSON (see docs/scenario-format.md).
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/virtual_machine.h"

namespace omra::sim {

// A malformed scenario. The message names the field: "drives[0].kind: unknown kind 'dvd'".
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file read to build a scenario.
struct ScenarioInput {
  std::string path;
  std::string what;  // "the scenario file", "the image of slot 1", ...
};

struct Scenario {
  std::string name;
  std::unique_ptr<VirtualMachine> machine;
  std::vector<std::string> answers;                // message-box answers in order: "ok" / "cancel"
  std::vector<std::string> actions;                // operator actions after start-up, in order
  std::optional<std::vector<std::uint8_t>> slot1;  // image files carried instead of the
  std::optional<std::vector<std::uint8_t>> slot2;  // built-in slots
  // Every file read to build it, so that the program can keep its outputs off them.
  std::vector<ScenarioInput> inputs;
};

// Reads a scenario file; slot paths are relative to the file's folder.
Scenario LoadScenario(const std::string& path);
Scenario LoadScenarioJson(const nlohmann::json& json, const std::string& base_dir);

// The built-in demo: NT family, the matching drive "OMRA    " "DRV-0001P       " "1.00" family
// "W0" (CD-RW) at D:, a drive of another maker at E:, answers ["ok"], actions ["start"].
nlohmann::json DemoScenarioJson();

}  // namespace omra::sim
