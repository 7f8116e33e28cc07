#pragma once
// The virtual ASPI manager: the library with its two entry points, completion events, and the
// request blocks decoded as ASPI decodes them.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/aspi.h"
#include "platform/scsi_requests.h"
#include "sim/virtual_drive.h"

namespace omra::sim {

class VirtualMachine;

// ASPI status values beyond those the program names.
inline constexpr std::uint8_t kSsInvalidCmd = 0x80;
inline constexpr std::uint8_t kSsInvalidHa = 0x81;
inline constexpr std::uint8_t kSsNoDevice = 0x82;

// Where a device answers on the ASPI path.
struct AspiAddress {
  std::uint8_t ha = 0;
  std::uint8_t target = 0;
  std::uint8_t lun = 0;
  friend auto operator<=>(const AspiAddress&, const AspiAddress&) = default;
};

enum class AspiLibraryState { kPresent, kMissing };
enum class AspiCompletion {
  kImmediate,  // SRB_Status is final when SendASPI32Command returns
  kDelayed,    // kSsPending; the event is signalled `delay_ms` later on the clock
};

struct AspiAbortRecord {
  std::uint8_t ha = 0;
  const void* to_abort = nullptr;
  bool found_pending = false;
  std::uint64_t time_ms = 0;
};

class VirtualAspi : public IAspi {
 public:
  explicit VirtualAspi(VirtualMachine& machine) : machine_(machine) {}
  ~VirtualAspi() override;
  std::unique_ptr<IAspiModule> LoadAspiLibrary(const std::string& full_path) override;
  SysHandle CreateCompletionEvent() override;
  WaitResult WaitForSingleObject(SysHandle event, std::uint32_t timeout_ms) override;
  void CloseEvent(SysHandle event) override;

  // --- configuration ---
  void SetLibraryState(AspiLibraryState state) { library_state_ = state; }
  // The loaded library lacks this entry point ("GetASPI32SupportInfo" or "SendASPI32Command").
  void RemoveEntryPoint(const std::string& name) { missing_entry_points_.insert(name); }
  void SetCompletion(AspiCompletion completion, std::uint32_t delay_ms = 0) {
    completion_ = completion;
    delay_ms_ = delay_ms;
  }
  // Host adapters reported by GetASPI32SupportInfo; by default one more than the highest
  // adapter that has a device, and at least one.
  void SetHostAdapterCount(int count) { host_adapters_ = count; }
  void SetEventCreationFails(bool fails) { event_creation_fails_ = fails; }
  void SetWaitFails(bool fails) { wait_fails_ = fails; }

  // --- inspection ---
  int LoadedModules() const { return loaded_modules_; }
  const std::vector<AspiAbortRecord>& Aborts() const { return aborts_; }
  int OpenEvents() const { return static_cast<int>(events_.size()); }
  std::size_t PendingRequests() const { return pending_.size(); }
  int HostAdapterCount() const;

  // Completes delayed requests whose time has come (the clock moved).
  void Poll();

 private:
  friend class VirtualAspiModule;
  struct Pending {
    SRB_ExecSCSICmd* srb = nullptr;
    SysHandle event = kNoHandle;
    bool never = false;
    std::uint64_t due_ms = 0;
    CommandResult result;
  };
  struct Event {
    bool signalled = false;
  };

  std::uint32_t SupportInfo();
  std::uint32_t SendCommand(void* srb);
  std::uint8_t Execute(SRB_ExecSCSICmd* srb);
  std::uint8_t Abort(SRB_Abort* srb);
  void Complete(SRB_ExecSCSICmd* srb, SysHandle event, const CommandResult& result);
  void ModuleUnloaded();

  VirtualMachine& machine_;
  AspiLibraryState library_state_ = AspiLibraryState::kPresent;
  std::set<std::string> missing_entry_points_;
  AspiCompletion completion_ = AspiCompletion::kImmediate;
  std::uint32_t delay_ms_ = 0;
  int host_adapters_ = -1;
  bool event_creation_fails_ = false;
  bool wait_fails_ = false;
  int loaded_modules_ = 0;
  std::vector<AspiAbortRecord> aborts_;
  std::map<SysHandle, Event> events_;
  std::vector<Pending> pending_;
  // Shared with every loaded module, so that a module outliving the machine does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace omra::sim
