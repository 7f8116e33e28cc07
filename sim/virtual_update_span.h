#pragma once
// The virtual update span: the machine kept awake for an update, each span as the commands in the
// trace surround it.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "platform/keep_awake.h"
#include "platform/update_span.h"
#include "sim/trace.h"

namespace omra::sim {

class VirtualUpdateSpan : public IUpdateSpan {
 public:
  struct Span {
    std::size_t first_command = 0;           // trace size when the span was entered
    std::optional<std::size_t> end_command;  // trace size when it was left; empty while held
  };
  explicit VirtualUpdateSpan(const Trace& trace) : trace_(trace) {}
  void Enter() override;
  bool Leave() override;

  // The operator asks the program to end while the span is held (Ctrl-C, say).
  void AskToEnd() { asked_to_end_ = true; }
  // The machine cannot be kept awake: the first update tells `SetNotKeptAwakeListener`'s
  // listener why, as the real span tells the terminal; the update goes on.
  void SetNotKeptAwake(std::optional<NotKeptAwake> why) { not_kept_awake_ = std::move(why); }
  void SetNotKeptAwakeListener(NotKeptAwakeListener listener) { tell_ = std::move(listener); }
  bool Held() const { return depth_ > 0; }
  const std::vector<Span>& Spans() const { return spans_; }
  int UnmatchedLeaves() const { return unmatched_leaves_; }

 private:
  const Trace& trace_;
  int depth_ = 0;
  int unmatched_leaves_ = 0;
  bool asked_to_end_ = false;
  std::optional<NotKeptAwake> not_kept_awake_;
  NotKeptAwakeListener tell_;
  bool told_ = false;
  std::vector<Span> spans_;
};

}  // namespace omra::sim
