#pragma once
// The grammar of the operator's action words, as a scripted run, a scenario and the console menu
// write them. It depends on nothing else, so the scenario loader checks a scenario's actions
// with the same parser that runs them.
#include <optional>
#include <string>

namespace omra {

struct OperatorAction {
  enum class Kind { kStart, kExit, kEject, kStatusBarDblClick, kSelect };
  Kind kind = Kind::kStart;
  // kSelect: the text after "select:" and the drive-list row it names (none when that text is
  // not a number of one to three digits).
  std::string row_text;
  std::optional<int> row;
};

// One action word as the script and the console menu write it; none for an unknown word.
std::optional<OperatorAction> ParseOperatorAction(const std::string& text);

// An action a script may hold: a known word, and a select that names a row by its number (the
// console menu answers a typed "select:abc" with a line of its own; a script cannot mean it).
bool IsScriptableOperatorAction(const std::string& text);

}  // namespace omra
