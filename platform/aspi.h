#pragma once
// The ASPI for Win32 library (95/98/Me): loaded by full path, its two entry points, and the
// completion events that ASPI signals when a request finishes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace omra {

// One loaded ASPI library. Unloaded when destroyed (FreeLibrary).
class IAspiModule {
 public:
  virtual ~IAspiModule() = default;
  // GetProcAddress: whether the library exports this entry point.
  virtual bool HasEntryPoint(std::string_view name) const = 0;
  virtual std::uint32_t GetASPI32SupportInfo() = 0;
  // Takes the address of a request block (SRB_GDEVBlock, SRB_ExecSCSICmd, SRB_Abort).
  virtual std::uint32_t SendASPI32Command(void* srb) = 0;
};

enum class WaitResult { kSignaled, kTimeout, kFailed };

class IAspi {
 public:
  virtual ~IAspi() = default;
  // LoadLibraryA with a full path; null when the library cannot be loaded.
  virtual std::unique_ptr<IAspiModule> LoadAspiLibrary(const std::string& full_path) = 0;
  // CreateEventA: manual reset, not signalled, unnamed. kNoHandle when it cannot be created.
  virtual SysHandle CreateCompletionEvent() = 0;
  virtual WaitResult WaitForSingleObject(SysHandle event, std::uint32_t timeout_ms) = 0;
  virtual void CloseEvent(SysHandle event) = 0;
};

}  // namespace omra
