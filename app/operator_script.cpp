/*
 * Hands out scripted message-box answers in order, one per box.
 */
#include "app/operator_script.h"

namespace omra {

std::optional<int> OperatorScript::NextAnswer(MbButtons buttons) {
  // An empty queue gives none.
  if (answers.empty()) return std::nullopt;
  int answer = answers.front();
  answers.pop_front();
  if (buttons == MbButtons::kOk && answer == kIdCancel) answer = kIdOk;
  return answer;
}

}  // namespace omra
