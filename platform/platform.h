#pragma once
// Everything the program takes from the operating system, in one bundle of seams.
#include "platform/aspi.h"
#include "platform/instance_guard.h"
#include "platform/ntio.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "platform/system.h"
#include "platform/update_span.h"

namespace omra {

struct Platform {
  ISystem& system;
  IAspi& aspi;
  INtDeviceIo& nt;
  IRegistry& registry;
  IRestart& restart;
  IInstanceGuard& guard;
  IUpdateSpan& span;
};

}  // namespace omra
