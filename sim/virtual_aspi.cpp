/*
 * Simulates an ASPI manager on the virtual clock. LoadAspiLibrary hands out modules that forward
 * the two entry points to the manager only while the shared alive flag is true. SendCommand
 * decodes a request block by its first byte and routes it to a device-type query, Execute or
 * Abort. Execute runs the CDB on a drive through the machine, adds a trace entry, and then either
 * completes the block at once or queues it as Pending. Poll, which WaitForSingleObject calls,
 * completes queued blocks as the clock reaches their due time and signals their events in the
 * handle-to-flag map.
 */
#include "sim/virtual_aspi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/virtual_machine.h"

namespace omra::sim {

namespace {

// Returned for a null block, and set for a CDB length outside 1..16 or a buffer the adapter
// refuses.
constexpr std::uint8_t kSsInvalidSrb = 0xE0;

// ASCII-only lowering, so "WNASPI32.DLL" and "wnaspi32.dll" compare equal; other bytes are left as
// they are.
std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

}  // namespace

// The loaded library. It holds the manager only while the manager lives.
class VirtualAspiModule : public IAspiModule {
 public:
  // The manager is reached through aspi_ only after checking *alive_, which the manager's
  // destructor clears.
  VirtualAspiModule(VirtualAspi& aspi, std::shared_ptr<bool> alive)
      : aspi_(aspi), alive_(std::move(alive)) {}
  // Unloading lowers the manager's module count and drops its pending requests, but only while the
  // manager still exists.
  ~VirtualAspiModule() override {
    if (*alive_) aspi_.ModuleUnloaded();
  }
  // Only the two ASPI names can ever be present, and either one can be withdrawn through
  // missing_entry_points_.
  bool HasEntryPoint(std::string_view name) const override {
    if (!*alive_) return false;
    if (name != "GetASPI32SupportInfo" && name != "SendASPI32Command") return false;
    return aspi_.missing_entry_points_.count(std::string(name)) == 0;
  }
  // A withdrawn entry point, or a destroyed manager, makes the call return 0 instead of reaching
  // the manager.
  std::uint32_t GetASPI32SupportInfo() override {
    return *alive_ && HasEntryPoint("GetASPI32SupportInfo") ? aspi_.SupportInfo() : 0;
  }
  std::uint32_t SendASPI32Command(void* srb) override {
    return *alive_ && HasEntryPoint("SendASPI32Command") ? aspi_.SendCommand(srb) : 0;
  }

 private:
  VirtualAspi& aspi_;
  std::shared_ptr<bool> alive_;
};

VirtualAspi::~VirtualAspi() {
  *alive_ = false;
}

// The path must equal the system directory plus "\WNASPI32.DLL", compared without case; any other
// path, or kMissing, gives nullptr and leaves the module count unchanged.
std::unique_ptr<IAspiModule> VirtualAspi::LoadAspiLibrary(const std::string& full_path) {
  const std::string expected = machine_.system().SystemDirectory() + "\\WNASPI32.DLL";
  // The library is only ever found in the system directory.
  if (library_state_ == AspiLibraryState::kMissing || Lower(full_path) != Lower(expected)) {
    return nullptr;
  }
  ++loaded_modules_;
  return std::make_unique<VirtualAspiModule>(*this, alive_);
}

// Dropped requests are never completed: their SRB_Status stays kSsPending and their events are
// never signalled.
void VirtualAspi::ModuleUnloaded() {
  --loaded_modules_;
  pending_.clear();
}

// Each event starts unsignalled; with event creation set to fail, kNoHandle is returned and
// nothing is stored.
SysHandle VirtualAspi::CreateCompletionEvent() {
  if (event_creation_fails_) return kNoHandle;
  const SysHandle h = machine_.NewHandle();
  events_[h] = Event{};
  return h;
}

// Requests still pending on the closed event stay queued, but from now on their completion signals
// nothing.
void VirtualAspi::CloseEvent(SysHandle event) {
  events_.erase(event);
  for (auto& p : pending_) {
    if (p.event == event) p.event = kNoHandle;
  }
}

// Never sleeps; it moves the clock instead. If a pending request on this event falls due within
// the timeout, the clock jumps exactly to its due time: now 100, timeout 500, due 250 advances by
// 150. Otherwise the whole timeout passes. A request marked never cannot end the wait early.
// Signalled events are not reset here.
WaitResult VirtualAspi::WaitForSingleObject(SysHandle event, std::uint32_t timeout_ms) {
  if (wait_fails_) return WaitResult::kFailed;
  if (events_.count(event) == 0) return WaitResult::kFailed;
  Poll();
  if (events_[event].signalled) return WaitResult::kSignaled;
  auto& clock = machine_.clock();
  for (const auto& p : pending_) {
    if (p.event == event && !p.never && p.due_ms <= clock.NowMs() + timeout_ms) {
      clock.Advance(p.due_ms - std::min(p.due_ms, clock.NowMs()));
      Poll();
      return WaitResult::kSignaled;
    }
  }
  clock.Advance(timeout_ms);
  Poll();
  return events_[event].signalled ? WaitResult::kSignaled : WaitResult::kTimeout;
}

// An explicit count of 0 or more wins; otherwise highest adapter plus one with a floor of one: no
// devices (-1) gives 1, highest adapter 2 gives 3.
int VirtualAspi::HostAdapterCount() const {
  if (host_adapters_ >= 0) return host_adapters_;
  return std::max(1, machine_.HighestAspiAdapter() + 1);
}

// kSsComp goes in bits 8-15 and the count's low byte in bits 0-7, so a count of 300 is reported as
// 44.
std::uint32_t VirtualAspi::SupportInfo() {
  return (static_cast<std::uint32_t>(kSsComp) << 8) |
         static_cast<std::uint32_t>(HostAdapterCount() & 0xFF);
}

// The entry is copied before erase, because erase invalidates it. Requests marked never are
// skipped forever.
void VirtualAspi::Poll() {
  const auto now = machine_.clock().NowMs();
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (!it->never && it->due_ms <= now) {
      const Pending p = *it;
      it = pending_.erase(it);
      Complete(p.srb, p.event, p.result);
    } else {
      ++it;
    }
  }
}

// The first byte of every block is its command code.
std::uint32_t VirtualAspi::SendCommand(void* srb) {
  if (srb == nullptr) return kSsInvalidSrb;
  const std::uint8_t cmd = *static_cast<std::uint8_t*>(srb);
  switch (cmd) {
    case kScGetDevType: {
      auto* block = static_cast<SRB_GDEVBlock*>(srb);
      if (block->SRB_HaId >= HostAdapterCount()) {
        block->SRB_Status = kSsInvalidHa;
        return block->SRB_Status;
      }
      const auto type =
          machine_.AspiDeviceType({block->SRB_HaId, block->SRB_Target, block->SRB_Lun});
      if (!type) {
        block->SRB_Status = kSsNoDevice;
      } else {
        block->SRB_DeviceType = *type;
        block->SRB_Status = kSsComp;
      }
      return block->SRB_Status;
    }
    case kScExecScsiCmd:
      return Execute(static_cast<SRB_ExecSCSICmd*>(srb));
    case kScAbortSrb:
      return Abort(static_cast<SRB_Abort*>(srb));
    default: {
      auto* block = static_cast<SRB_Abort*>(srb);  // every block starts with the same header
      block->SRB_Status = kSsInvalidCmd;
      return block->SRB_Status;
    }
  }
}

// Adapter and block checks come first, then a device that is no drive of ours, and only then a
// real run. Only that last path adds a trace entry.
std::uint8_t VirtualAspi::Execute(SRB_ExecSCSICmd* srb) {
  const AspiAddress address{srb->SRB_HaId, srb->SRB_Target, srb->SRB_Lun};
  if (srb->SRB_HaId >= HostAdapterCount()) {
    srb->SRB_Status = kSsInvalidHa;
    return srb->SRB_Status;
  }
  if (srb->SRB_CDBLen == 0 || srb->SRB_CDBLen > 16 ||
      !VirtualMachine::AdapterTakes(srb->SRB_BufPointer, srb->SRB_BufLen)) {
    srb->SRB_Status = kSsInvalidSrb;
    return srb->SRB_Status;
  }
  // SRB_PostProc is read as the event handle only when kSrbEventNotify is set; otherwise no event
  // is signalled.
  const SysHandle event = (srb->SRB_Flags & kSrbEventNotify) != 0
                              ? reinterpret_cast<SysHandle>(srb->SRB_PostProc)
                              : kNoHandle;
  VirtualDrive* drive = machine_.DriveAtAspi(address);
  if (drive == nullptr) {
    // A device with a type but no virtual drive completes at once with CHECK CONDITION, even in
    // delayed mode.
    if (!machine_.AspiDeviceType(address)) {
      srb->SRB_Status = kSsNoDevice;
      return srb->SRB_Status;
    }
    // A device that is not one of our drives understands none of our commands.
    CommandResult r;
    r.status = kScsiCheckCondition;
    r.sense = kSenseInvalidOpcode;
    Complete(srb, event, r);
    return srb->SRB_Status;
  }

  const std::uint8_t direction = srb->SRB_Flags & (kSrbDirIn | kSrbDirOut);
  TraceEntry entry;
  entry.path = "aspi";
  char device[16];
  // For example "0:1:0" for adapter 0, target 1, LUN 0.
  std::snprintf(device, sizeof device, "%u:%u:%u", address.ha, address.target, address.lun);
  entry.device = device;
  const CommandResult result = machine_.Run(*drive, srb->CDBByte, srb->SRB_CDBLen, direction,
                                            srb->SRB_BufPointer, srb->SRB_BufLen, &entry);
  // A request that never completes stays pending until an abort or an unload removes it, and it is
  // traced as kSsPending.
  if (result.outcome == CommandResult::Outcome::kNeverCompletes) {
    srb->SRB_Status = kSsPending;
    Pending p;
    p.srb = srb;
    p.event = event;
    p.never = true;
    pending_.push_back(p);
    entry.status = kSsPending;
    machine_.trace().Add(entry);
    return kSsPending;
  }
  // The trace gets the final status at issue time, even when completion is delayed.
  entry.status = result.status == kScsiGood ? kSsComp : kSsErr;
  machine_.trace().Add(entry);
  // A drive-supplied complete_after_ms forces a delay even in immediate mode; the due time is now
  // plus that value or delay_ms_, e.g. now 1000 with delay 50 gives 1050.
  if (completion_ == AspiCompletion::kImmediate && !result.complete_after_ms) {
    Complete(srb, event, result);
    return srb->SRB_Status;
  }
  srb->SRB_Status = kSsPending;
  Pending p;
  p.srb = srb;
  p.event = event;
  p.due_ms = machine_.clock().NowMs() + result.complete_after_ms.value_or(delay_ms_);
  p.result = result;
  pending_.push_back(p);
  return kSsPending;
}

// Copies at most min(SRB_SenseLen, size of SenseArea) sense bytes: a SenseLen of 14 copies 14 of
// the 18 fixed-format bytes, and 0 copies none. The event is signalled only if it is still open.
void VirtualAspi::Complete(SRB_ExecSCSICmd* srb, SysHandle event, const CommandResult& result) {
  srb->SRB_HaStat = 0;
  srb->SRB_TargStat = result.status;
  if (result.status == kScsiCheckCondition) {
    // Auto-sense: ASPI copies the drive's sense data into the request's sense area.
    const auto sense = FixedFormatSense(result.sense);
    const std::size_t n = std::min<std::size_t>(srb->SRB_SenseLen, sizeof srb->SenseArea);
    std::memcpy(srb->SenseArea, sense.data(), n);
  }
  srb->SRB_Status = result.status == kScsiGood ? kSsComp : kSsErr;
  auto it = events_.find(event);
  if (it != events_.end()) it->second.signalled = true;
}

// Every attempt is logged in aborts_. A found request gets kSsAborted and is removed, but its
// event is not signalled. The adapter ID is not checked.
std::uint8_t VirtualAspi::Abort(SRB_Abort* srb) {
  AspiAbortRecord record;
  record.ha = srb->SRB_HaId;
  record.to_abort = srb->SRB_ToAbort;
  record.time_ms = machine_.clock().NowMs();
  auto it = std::find_if(pending_.begin(), pending_.end(),
                         [&](const Pending& p) { return p.srb == srb->SRB_ToAbort; });
  if (it != pending_.end()) {
    record.found_pending = true;
    it->srb->SRB_Status = kSsAborted;
    pending_.erase(it);
    srb->SRB_Status = kSsComp;
  } else {
    srb->SRB_Status = kSsAbortFail;
  }
  aborts_.push_back(record);
  return srb->SRB_Status;
}

}  // namespace omra::sim
