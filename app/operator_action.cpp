/*
 * Turns one action word into its kind, plus a row for a select, and decides whether a script may
 * hold it.
 */
#include "app/operator_action.h"

#include <algorithm>
#include <cctype>

namespace omra {

namespace {

constexpr char kSelectPrefix[] = "select:";
// At most three digits keeps std::stoi well within int range, so it cannot throw.
constexpr std::size_t kMaxRowDigits = 3;

}  // namespace

std::optional<OperatorAction> ParseOperatorAction(const std::string& text) {
  using Kind = OperatorAction::Kind;
  if (text == "start") return OperatorAction{Kind::kStart, {}, {}};
  if (text == "exit") return OperatorAction{Kind::kExit, {}, {}};
  if (text == "eject") return OperatorAction{Kind::kEject, {}, {}};
  if (text == "statusbar-dblclick") return OperatorAction{Kind::kStatusBarDblClick, {}, {}};
  // Any word other than the four fixed ones that does not start with "select:" is unknown.
  if (text.rfind(kSelectPrefix, 0) != 0) return std::nullopt;
  // A select is returned even without a number. "select:12" gives row 12, while "select:abc" and
  // "select:0012" get no row.
  OperatorAction action{Kind::kSelect, text.substr(sizeof kSelectPrefix - 1), {}};
  const std::string& digits = action.row_text;
  if (!digits.empty() && digits.size() <= kMaxRowDigits &&
      std::all_of(digits.begin(), digits.end(),
                  [](unsigned char c) { return std::isdigit(c) != 0; })) {
    action.row = std::stoi(digits);
  }
  return action;
}

bool IsScriptableOperatorAction(const std::string& text) {
  const std::optional<OperatorAction> action = ParseOperatorAction(text);
  return action && (action->kind != OperatorAction::Kind::kSelect || action->row);
}

}  // namespace omra
