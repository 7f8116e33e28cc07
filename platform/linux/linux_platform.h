#pragma once
// The Linux backends in one bundle: SG_IO drives behind the pass-through seam, no ASPI, no
// registry, the machine-wide instance guard, and the login manager for the restart and for
// keeping the machine up during an update (with the program's own signals held meanwhile).
#include "platform/linux/linux_aspi.h"
#include "platform/linux/linux_instance_guard.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_restart.h"
#include "platform/linux/linux_sg_io.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/linux_update_span.h"
#include "platform/linux/login_manager.h"
#include "platform/platform.h"

namespace omra {

class LinuxPlatform {
 public:
  LinuxPlatform() = default;
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  Platform platform() {
    return Platform{system_, aspi_, nt_, registry_, restart_, guard_, held_span_};
  }
  LinuxInstanceGuard& guard() { return guard_; }
  // Who hears that an update began without the machine kept awake (standard error by default).
  void SetNotKeptAwakeListener(NotKeptAwakeListener tell) {
    span_.SetNotKeptAwakeListener(std::move(tell));
  }
  // The drive side, for what the terminal says when no drive could be opened.
  const LinuxSgIoDeviceIo& nt() const { return nt_; }

 private:
  LinuxSystem system_;
  LinuxAspi aspi_;
  LinuxSgIoDeviceIo nt_;
  LinuxRegistry registry_;
  LoginManager login_;
  LinuxRestart restart_{login_};
  LinuxInstanceGuard guard_;
  LinuxUpdateSpan span_{login_};
  SignalHoldSpan held_span_{span_};
};

}  // namespace omra
