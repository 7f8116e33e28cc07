#pragma once
// The Linux backends in one bundle: SG_IO drives behind the pass-through seam, no ASPI, no
// registry, restart through the login manager, and the file-lock instance guard.
#include "platform/linux/linux_aspi.h"
#include "platform/linux/linux_instance_guard.h"
#include "platform/linux/linux_ntio.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/linux_restart.h"
#include "platform/linux/linux_system.h"
#include "platform/platform.h"

namespace omra {

class LinuxPlatform {
 public:
  LinuxPlatform() = default;
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  Platform platform() { return Platform{system_, aspi_, nt_, registry_, restart_, guard_}; }

 private:
  LinuxSystem system_;
  LinuxAspi aspi_;
  LinuxNtDeviceIo nt_;
  LinuxRegistry registry_;
  LinuxRestart restart_;
  LinuxInstanceGuard guard_;
};

}  // namespace omra
