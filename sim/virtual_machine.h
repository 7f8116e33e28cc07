#pragma once
// The virtual machine behind the platform seams: the clock, the system, the ASPI manager, the
// NT device I/O with its SCSI pass-through service, the device registry, the restart service
// and the instance guard, with the virtual drives attached at ASPI addresses or drive letters.
//
// ASPI request blocks and the pass-through request area are decoded exactly as ASPI and the
// operating system would decode them, so the real TAtapi code runs against the virtual drives.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "sim/drive_config.h"
#include "sim/trace.h"
#include "sim/virtual_aspi.h"
#include "sim/virtual_clock.h"
#include "sim/virtual_drive.h"
#include "sim/virtual_instance_guard.h"
#include "sim/virtual_ntio.h"
#include "sim/virtual_registry.h"
#include "sim/virtual_restart.h"
#include "sim/virtual_system.h"
#include "sim/virtual_update_span.h"

namespace omra::sim {

class VirtualMachine {
 public:
  explicit VirtualMachine(bool nt_family = true);
  ~VirtualMachine();
  VirtualMachine(const VirtualMachine&) = delete;
  VirtualMachine& operator=(const VirtualMachine&) = delete;

  Platform platform();

  VirtualClock& clock() { return clock_; }
  Trace& trace() { return trace_; }
  VirtualSystem& system() { return system_; }
  VirtualAspi& aspi() { return aspi_; }
  VirtualNtIo& nt() { return nt_; }
  VirtualRegistry& registry() { return registry_; }
  VirtualRestart& restart() { return restart_; }
  VirtualInstanceGuard& guard() { return guard_; }
  VirtualUpdateSpan& span() { return span_; }

  // Drives. A letter is 'A'..'Z'; the same drive object is never at two places.
  VirtualDrive& AddDriveAtLetter(char letter, DriveConfig config);
  VirtualDrive& AddDriveAtAspi(AspiAddress address, DriveConfig config);
  // An ASPI device that is not a CD-ROM (peripheral device type != 5), e.g. 0 for a disk.
  void AddAspiDevice(AspiAddress address, std::uint8_t device_type);

  VirtualDrive* DriveAtLetter(char letter);
  VirtualDrive* DriveAtAspi(AspiAddress address);
  // Every drive in the order added.
  std::vector<VirtualDrive*> Drives();

  // The host adapters' alignment mask for direct transfers: a data buffer off it is refused
  // before anything reaches a drive, as a real adapter refuses it.
  static constexpr std::uintptr_t kAdapterAlignment = 16;
  static bool AdapterTakes(const void* buffer, std::uint32_t length) {
    return length == 0 || reinterpret_cast<std::uintptr_t>(buffer) % kAdapterAlignment == 0;
  }

  // --- used by the virtual services ---
  SysHandle NewHandle() { return next_handle_++; }
  std::optional<std::uint8_t> AspiDeviceType(AspiAddress address) const;
  int HighestAspiAdapter() const;
  const std::map<char, VirtualDrive*>& LetterDrives() const { return letters_; }
  // Answers every command in place of the drives (a replayed recording). It gets the command as
  // the trace will hold it (path, device, command block, direction, length) and the data
  // buffer. Not used when empty.
  using Responder = std::function<CommandResult(const TraceEntry&, std::uint8_t* buffer)>;
  void SetResponder(Responder responder) { responder_ = std::move(responder); }
  // Runs one command on a drive and records it in the trace (status filled by the caller).
  CommandResult Run(VirtualDrive& drive, const std::uint8_t* cdb, std::uint8_t cdb_length,
                    std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length,
                    TraceEntry* entry);

 private:
  VirtualClock clock_;
  Trace trace_;
  VirtualSystem system_;
  VirtualAspi aspi_;
  VirtualNtIo nt_;
  VirtualRegistry registry_;
  VirtualRestart restart_;
  VirtualInstanceGuard guard_;
  VirtualUpdateSpan span_{trace_};
  std::vector<std::unique_ptr<VirtualDrive>> drives_;
  std::map<char, VirtualDrive*> letters_;
  std::map<AspiAddress, VirtualDrive*> aspi_drives_;
  std::map<AspiAddress, std::uint8_t> aspi_other_devices_;
  SysHandle next_handle_ = 0x100;
  Responder responder_;
};

}  // namespace omra::sim
