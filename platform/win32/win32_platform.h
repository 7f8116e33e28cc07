/*
 * Owns one object of each Win32 backend, all built on the same Win32Api table, which must outlive
 * this object since the backends shown keep a reference to it. platform() bundles them into a
 * Platform; span() returns the update span with its own Win32 type.
 */
#pragma once
// The Win32 backends in one bundle, all on one table of system calls.
#include "platform/platform.h"
#include "platform/win32/win32_aspi.h"
#include "platform/win32/win32_instance_guard.h"
#include "platform/win32/win32_ntio.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_restart.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_update_span.h"

namespace omra {

class Win32Platform {
 public:
  explicit Win32Platform(const Win32Api& api)
      : system_(api),
        aspi_(api),
        nt_(api),
        registry_(api),
        restart_(api),
        guard_(api),
        span_(api) {}
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  Platform platform() { return Platform{system_, aspi_, nt_, registry_, restart_, guard_, span_}; }
  Win32UpdateSpan& span() { return span_; }

 private:
  Win32System system_;
  Win32Aspi aspi_;
  Win32NtDeviceIo nt_;
  Win32Registry registry_;
  Win32Restart restart_;
  Win32InstanceGuard guard_;
  Win32UpdateSpan span_;
};

}  // namespace omra
