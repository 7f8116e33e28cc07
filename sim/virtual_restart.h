#pragma once
// The virtual restart service: counts the privilege and reboot requests, refuses them on demand.
#include "platform/restart.h"

namespace omra::sim {

class VirtualRestart : public IRestart {
 public:
  bool EnableShutdownPrivilege() override {
    ++privilege_requests_;
    return !privilege_refused_;
  }
  bool RequestReboot() override {
    ++reboot_requests_;
    return !reboot_refused_;
  }
  void SetPrivilegeRefused(bool refused) { privilege_refused_ = refused; }
  void SetRebootRefused(bool refused) { reboot_refused_ = refused; }
  int PrivilegeRequests() const { return privilege_requests_; }
  int RebootRequests() const { return reboot_requests_; }

 private:
  bool privilege_refused_ = false;
  bool reboot_refused_ = false;
  int privilege_requests_ = 0;
  int reboot_requests_ = 0;
};

}  // namespace omra::sim
