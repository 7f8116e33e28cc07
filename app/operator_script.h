#pragma once
// What an operator does when the run is scripted (a scenario, a test, the command line): the
// answers to the next message boxes and the actions on the window. Every view takes the same
// script.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/form_view.h"
#include "app/operator_action.h"

namespace omra {

struct OperatorScript {
  // Answers for the next message boxes (kIdOk / kIdCancel), in order.
  std::deque<int> answers;
  // The operator's actions in order: "start", "exit", "select:N", "eject",
  // "statusbar-dblclick". None given: the operator works the window (or the window closes
  // where no operator can).
  std::optional<std::vector<std::string>> actions;

  // Takes the next answer for a box with these buttons; none when the answers have run out.
  // A Cancel for a box that has no Cancel button is taken as its only button.
  std::optional<int> NextAnswer(MbButtons buttons);
};

}  // namespace omra
