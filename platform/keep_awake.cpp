/*
 * Turns a keep-awake failure into the operator's terminal line, and into a short word for each
 * failure kind.
 */
#include "platform/keep_awake.h"

namespace omra {

std::string NotKeptAwakeNotice(const NotKeptAwake& why) {
  std::string reason;
  switch (why.failure) {
    case AwakeFailure::kNoAnswer:
      reason = "the system bus or the login manager did not answer";
      break;
    case AwakeFailure::kNoLibrary:
      reason = "the bus library (libsystemd) is missing";
      break;
    case AwakeFailure::kNoBus:
      reason = "there is no system bus";
      break;
    case AwakeFailure::kRefused:
      // Only this case appends the login manager's own words.
      reason = "the login manager refused: " + why.refusal;
      break;
  }
  return "OMRAFlash: the machine cannot be kept from sleeping or shutting down during the update "
         "(" +
         reason + "); do not let it sleep or turn it off until the update is over.\n";
}

const char* AwakeFailureName(AwakeFailure failure) {
  switch (failure) {
    case AwakeFailure::kNoAnswer:
      return "no_answer";
    case AwakeFailure::kNoLibrary:
      return "no_library";
    case AwakeFailure::kNoBus:
      return "no_bus";
    case AwakeFailure::kRefused:
      return "refused";
  }
  // Reached only by a value outside the four enumerators, which is then named like a refusal.
  return "refused";
}

}  // namespace omra
