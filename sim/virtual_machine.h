#pragma once
// The virtual machine behind the platform seams: the clock, the system, the ASPI manager, the
// NT device I/O with its SCSI pass-through service, the device registry, the restart service
// and the instance guard, with the virtual drives attached at ASPI addresses or drive letters.
//
// ASPI request blocks and the pass-through request area are decoded exactly as ASPI and the
// operating system would decode them, so the real TAtapi code runs against the virtual drives.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/aspi.h"
#include "platform/instance_guard.h"
#include "platform/ntio.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "platform/scsi_requests.h"
#include "platform/system.h"
#include "sim/drive_config.h"
#include "sim/trace.h"
#include "sim/virtual_clock.h"
#include "sim/virtual_drive.h"

namespace omra::sim {

class VirtualMachine;

// ASPI status values beyond those the program names.
inline constexpr std::uint8_t kSsInvalidCmd = 0x80;
inline constexpr std::uint8_t kSsInvalidHa = 0x81;
inline constexpr std::uint8_t kSsNoDevice = 0x82;

inline constexpr std::uint32_t kDriveNoRootDir = 1;
inline constexpr std::uint32_t kDriveFixed = 3;

struct AspiAddress {
  std::uint8_t ha = 0;
  std::uint8_t target = 0;
  std::uint8_t lun = 0;
  friend auto operator<=>(const AspiAddress&, const AspiAddress&) = default;
};

// ---------------------------------------------------------------------------------------------
class VirtualSystem : public ISystem {
 public:
  explicit VirtualSystem(VirtualMachine& machine) : machine_(machine) {}
  bool IsNtFamily() override { return nt_family_; }
  std::string SystemDirectory() override { return system_directory_; }
  void Sleep(std::uint32_t ms) override;
  std::int64_t WallClockSeconds() override;

  void SetNtFamily(bool nt) { nt_family_ = nt; }
  void SetSystemDirectory(std::string dir) { system_directory_ = std::move(dir); }
  // Wall-clock seconds at virtual time 0.
  void SetEpochSeconds(std::int64_t seconds) { epoch_seconds_ = seconds; }
  // Texts shown with ShowMessage while no view handler is installed.
  const std::vector<std::string>& Messages() const { return messages_; }
  const std::vector<std::uint32_t>& Sleeps() const { return sleeps_; }

 protected:
  void DefaultShowMessage(const std::string& text) override { messages_.push_back(text); }

 private:
  VirtualMachine& machine_;
  bool nt_family_ = true;
  std::string system_directory_ = "C:\\WINDOWS\\SYSTEM";
  std::int64_t epoch_seconds_ = 946684800;  // 2000-01-01
  std::vector<std::string> messages_;
  std::vector<std::uint32_t> sleeps_;
};

// ---------------------------------------------------------------------------------------------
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
  const std::vector<std::string>& LoadAttempts() const { return load_attempts_; }
  int LoadedModules() const { return loaded_modules_; }
  const std::vector<AspiAbortRecord>& Aborts() const { return aborts_; }
  int OpenEvents() const { return static_cast<int>(events_.size()); }
  int EventsCreated() const { return events_created_; }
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
  std::vector<std::string> load_attempts_;
  int loaded_modules_ = 0;
  std::vector<AspiAbortRecord> aborts_;
  std::map<SysHandle, Event> events_;
  int events_created_ = 0;
  std::vector<Pending> pending_;
  // Shared with every loaded module, so that a module outliving the machine does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---------------------------------------------------------------------------------------------
class VirtualNtIo : public INtDeviceIo {
 public:
  explicit VirtualNtIo(VirtualMachine& machine);
  std::uint32_t QueryDriveType(const std::string& root_path) override;
  SysHandle OpenDevice(const std::string& device_name) override;
  void CloseHandle(SysHandle handle) override;
  bool DeviceIoControl(SysHandle handle, std::uint32_t code, void* in, std::uint32_t in_size,
                       void* out, std::uint32_t out_size, std::uint32_t* returned) override;
  std::uint32_t GetLastError() override { return last_error_; }
  std::uint32_t FormatSystemMessage(std::uint32_t code, char* buffer, std::uint32_t size) override;

  // --- configuration ---
  // A letter that is not a CD-ROM drive (C: is a fixed disk by default).
  void SetLetterType(char letter, std::uint32_t drive_type);
  // CreateFile of this letter fails (ERROR_ACCESS_DENIED).
  void SetOpenFails(char letter, bool fails = true);
  // The system's text for an error code ("" removes it: FormatMessage then fails).
  void SetErrorText(std::uint32_t code, std::string text);

  // --- inspection ---
  int OpenHandles() const { return static_cast<int>(handles_.size()); }
  const std::vector<std::string>& OpenAttempts() const { return open_attempts_; }
  int BadCloses() const { return bad_closes_; }
  int IoctlCalls() const { return ioctl_calls_; }

 private:
  VirtualMachine& machine_;
  std::map<char, std::uint32_t> letter_types_;
  std::set<char> open_fails_;
  std::map<std::uint32_t, std::string> error_texts_;
  std::map<SysHandle, char> handles_;
  std::vector<std::string> open_attempts_;
  std::uint32_t last_error_ = 0;
  int bad_closes_ = 0;
  int ioctl_calls_ = 0;
};

// ---------------------------------------------------------------------------------------------
struct RegValue {
  enum class Type { kString, kBinary, kDword };
  Type type = Type::kString;
  std::string text;
  std::vector<std::uint8_t> bytes;
  std::uint32_t dword = 0;
};

struct RegAccess {
  enum class Kind {
    kOpen,
    kOpenFailed,
    kSubKeys,
    kReadString,
    kReadBinary,
    kWrite,
    kWriteRefused,
    kClose
  };
  Kind kind = Kind::kOpen;
  std::string key;     // full path below HKEY_LOCAL_MACHINE
  std::string name;    // value name
  std::string detail;  // text read, or the byte written/read in hex
};

class VirtualRegistry : public IRegistry {
 public:
  explicit VirtualRegistry(VirtualMachine& machine) : machine_(machine) {}
  SysHandle OpenKey(SysHandle parent, const std::string& path) override;
  std::vector<std::string> SubKeyNames(SysHandle key) override;
  RegRead ReadString(SysHandle key, const std::string& name, std::string* out) override;
  RegRead ReadBinaryByte(SysHandle key, const std::string& name, std::uint8_t* out) override;
  bool WriteBinaryByte(SysHandle key, const std::string& name, std::uint8_t value) override;
  void CloseKey(SysHandle key) override;

  // --- configuration (paths below HKEY_LOCAL_MACHINE, "\"-separated, case-insensitive) ---
  void AddKey(const std::string& path);  // with every missing parent
  void SetString(const std::string& path, const std::string& name, const std::string& value);
  void SetBinary(const std::string& path, const std::string& name, std::vector<std::uint8_t> v);
  void SetDword(const std::string& path, const std::string& name, std::uint32_t value);
  void SetOpenFails(const std::string& path, bool fails = true);
  void SetWritesRefused(bool refused) { writes_refused_ = refused; }

  // --- inspection ---
  bool KeyExists(const std::string& path) const;
  std::optional<RegValue> Value(const std::string& path, const std::string& name) const;
  const std::vector<RegAccess>& Log() const { return log_; }
  int OpenKeys() const { return static_cast<int>(handles_.size()); }

 private:
  struct Key {
    std::string name;                                // as created (case kept)
    std::vector<std::string> children;               // lower-case full paths, in creation order
    std::map<std::string, RegValue> values;          // by lower-case name
    std::map<std::string, std::string> value_names;  // lower-case -> as created
  };
  Key* Find(const std::string& path);
  const Key* Find(const std::string& path) const;
  Key& Ensure(const std::string& path);
  void Put(const std::string& path, const std::string& name, RegValue value);
  void Record(RegAccess::Kind kind, const std::string& key, const std::string& name = {},
              const std::string& detail = {});

  VirtualMachine& machine_;
  std::map<std::string, Key> keys_;           // by lower-case full path; "" is HKEY_LOCAL_MACHINE
  std::map<SysHandle, std::string> handles_;  // open key -> lower-case full path
  std::set<std::string> open_fails_;
  bool writes_refused_ = false;
  std::vector<RegAccess> log_;
};

// ---------------------------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------------------------
class VirtualInstanceGuard : public IInstanceGuard {
 public:
  GuardResult Acquire(const std::string& name) override;
  void SetFails(bool fails) { fails_ = fails; }
  // Another process holds this name already.
  void HoldByOtherProcess(const std::string& name) { names_.insert(name); }
  const std::set<std::string>& Names() const { return names_; }
  const std::vector<std::string>& Attempts() const { return attempts_; }

 private:
  bool fails_ = false;
  std::set<std::string> names_;
  std::vector<std::string> attempts_;
};

// ---------------------------------------------------------------------------------------------
// The machine kept awake for an update: each span as the commands in the trace surround it.
class VirtualUpdateSpan : public IUpdateSpan {
 public:
  struct Span {
    std::size_t first_command = 0;           // trace size when the span was entered
    std::optional<std::size_t> end_command;  // trace size when it was left; empty while held
  };
  explicit VirtualUpdateSpan(const Trace& trace) : trace_(trace) {}
  void Enter() override;
  bool Leave() override;

  // The operator asks the program to end while the span is held (Ctrl-C, say).
  void AskToEnd() { asked_to_end_ = true; }
  bool Held() const { return depth_ > 0; }
  const std::vector<Span>& Spans() const { return spans_; }
  int UnmatchedLeaves() const { return unmatched_leaves_; }

 private:
  const Trace& trace_;
  int depth_ = 0;
  int unmatched_leaves_ = 0;
  bool asked_to_end_ = false;
  std::vector<Span> spans_;
};

// ---------------------------------------------------------------------------------------------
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

  // --- used by the virtual services ---
  SysHandle NewHandle() { return next_handle_++; }
  std::optional<std::uint8_t> AspiDeviceType(AspiAddress address) const;
  int HighestAspiAdapter() const;
  const std::map<char, VirtualDrive*>& LetterDrives() const { return letters_; }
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
};

}  // namespace omra::sim
