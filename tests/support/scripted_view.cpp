/*
 * Implements the recording side of ScriptedView. Each message box takes the front queued answer,
 * or the default once the queue is empty, and is logged with that answer. Each ProcessMessages,
 * ControlChanged and RepaintNow call is counted, by control id where there is one, before its hook
 * runs.
 */
#include "tests/support/scripted_view.h"

namespace omra {

int ScriptedView::ShowMessageBox(const TMessageBox& box) {
  int answer = default_answer_;
  // Queued answers are used once each, in order; after that every box gets default_answer_.
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  boxes_.push_back({box, answer});
  return answer;
}

void ScriptedView::ProcessMessages() {
  ++process_count_;
  if (process_hook_) process_hook_();
}

void ScriptedView::ControlChanged(ControlId id) {
  ++changed_[static_cast<std::size_t>(id)];
  if (control_hook_) control_hook_(id);
}

void ScriptedView::RepaintNow(ControlId id) {
  ++repainted_[static_cast<std::size_t>(id)];
  if (control_hook_) control_hook_(id);
}

long ScriptedView::ControlChangedCount(ControlId id) const {
  return changed_[static_cast<std::size_t>(id)];
}

long ScriptedView::RepaintCount(ControlId id) const {
  return repainted_[static_cast<std::size_t>(id)];
}

}  // namespace omra
