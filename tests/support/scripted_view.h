#pragma once
// A view for tests and scripted runs: answers message boxes from a queue and records everything
// the window asks of it.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/form_view.h"

namespace omra {

class ScriptedView : public IFormView {
 public:
  struct BoxRecord {
    TMessageBox Box;
    int Answer = kIdNone;
  };

  ScriptedView() = default;
  explicit ScriptedView(std::vector<int> answers) { QueueAnswers(answers); }

  // Answers for the next message boxes, in order. When the queue is empty the default answer
  // is given (kIdOk unless changed).
  void QueueAnswer(int answer) { answers_.push_back(answer); }
  void QueueAnswers(const std::vector<int>& answers) {
    answers_.insert(answers_.end(), answers.begin(), answers.end());
  }
  void SetDefaultAnswer(int answer) { default_answer_ = answer; }
  std::size_t PendingAnswers() const { return answers_.size(); }

  // Called on every ProcessMessages (after counting it): lets a test act while a long step runs.
  void SetProcessMessagesHook(std::function<void()> hook) { process_hook_ = std::move(hook); }
  // Called on every ControlChanged / RepaintNow.
  void SetControlHook(std::function<void(ControlId)> hook) { control_hook_ = std::move(hook); }

  int ShowMessageBox(const TMessageBox& box) override;
  void ShowMessage(const std::string& text) override { messages_.push_back(text); }
  void ProcessMessages() override;
  void ControlChanged(ControlId id) override;
  void RepaintNow(ControlId id) override;
  void CloseWindow() override { ++close_calls_; }

  const std::vector<BoxRecord>& Boxes() const { return boxes_; }
  const std::vector<std::string>& ShownMessages() const { return messages_; }
  long ProcessMessagesCount() const { return process_count_; }
  int CloseCalls() const { return close_calls_; }
  long ControlChangedCount(ControlId id) const;
  long RepaintCount(ControlId id) const;

 private:
  std::deque<int> answers_;
  int default_answer_ = kIdOk;
  std::vector<BoxRecord> boxes_;
  std::vector<std::string> messages_;
  long process_count_ = 0;
  int close_calls_ = 0;
  std::vector<long> changed_ = std::vector<long>(kControlCount, 0);
  std::vector<long> repainted_ = std::vector<long>(kControlCount, 0);
  std::function<void()> process_hook_;
  std::function<void(ControlId)> control_hook_;
};

}  // namespace omra
