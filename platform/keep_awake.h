#pragma once
// When an update cannot keep the machine from sleeping or shutting down: why, and the one line
// that tells the operator. The update goes on all the same; the line is said once a run, on the
// terminal (and, on the simulator, in the transcript), never in the window's message list.
#include <functional>
#include <string>

namespace omra {

enum class AwakeFailure {
  kNoBus,      // no system bus to ask
  kNoAnswer,   // the bus or the login manager did not answer in time
  kNoLibrary,  // the bus library could not be loaded
  kRefused,    // the login manager said no
};

struct NotKeptAwake {
  AwakeFailure failure = AwakeFailure::kNoBus;
  // For kRefused: the login manager's refusal in words ("Permission denied").
  std::string refusal;
};

// The line for the terminal, newline included.
std::string NotKeptAwakeNotice(const NotKeptAwake& why);

// The word for the failure: "no_bus", "no_answer", "no_library", "refused".
const char* AwakeFailureName(AwakeFailure failure);

// Told when an update begins without the machine kept awake.
using NotKeptAwakeListener = std::function<void(const NotKeptAwake&)>;

}  // namespace omra
