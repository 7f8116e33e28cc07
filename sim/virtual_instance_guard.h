#pragma once
// The virtual single-instance guard: names held by this or another process.
#include <set>
#include <string>
#include <vector>

#include "platform/instance_guard.h"

namespace omra::sim {

class VirtualInstanceGuard : public IInstanceGuard {
 public:
  GuardResult Acquire(const std::string& name) override;
  void SetFails(bool fails) { fails_ = fails; }
  // Another process holds this name already.
  void HoldByOtherProcess(const std::string& name) { names_.insert(name); }
  const std::vector<std::string>& Attempts() const { return attempts_; }

 private:
  bool fails_ = false;
  std::set<std::string> names_;
  std::vector<std::string> attempts_;
};

}  // namespace omra::sim
