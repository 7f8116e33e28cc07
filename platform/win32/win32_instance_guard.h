#pragma once
// The single-instance guard on Windows: a named mutex, created owned, released at once and its
// handle kept open until the process ends, so the name exists exactly as long as this instance.
#include "platform/instance_guard.h"
#include "platform/win32/win32_api.h"

namespace omra {

class Win32InstanceGuard final : public IInstanceGuard {
 public:
  explicit Win32InstanceGuard(const Win32Api& api) : api_(api) {}

  GuardResult Acquire(const std::string& name) override;

 private:
  const Win32Api& api_;
};

}  // namespace omra
