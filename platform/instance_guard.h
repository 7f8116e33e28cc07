#pragma once
// The single-instance guard: a name that exists exactly as long as the first instance runs.
#include <string>

namespace omra {

enum class GuardResult { kCreated, kAlreadyExists, kFailed };

class IInstanceGuard {
 public:
  virtual ~IInstanceGuard() = default;
  // Creates the named guard and holds it until the process ends.
  virtual GuardResult Acquire(const std::string& name) = 0;
};

}  // namespace omra
