/*
 * Builds the Win32Api table for tests out of capture-free lambdas that reach the live FakeWin32
 * through the static current_ pointer, as the table holds plain functions. The constructor sets
 * current_ and fills the table, and the destructor clears it, so the most recently built fake is
 * the one that answers. Each entry appends a line naming the call and its arguments to calls, then
 * answers from the fake's public fields, which a test sets beforehand. Several entries also leave
 * a code in last_error the way the system would, for GetLastError to report.
 */
#include "tests/platform/win32/fake_win32.h"

#include <cstdio>

namespace omra::testing {

FakeWin32* FakeWin32::current_ = nullptr;

namespace {

// %#llx prints lowercase hex with a 0x prefix, for example 3221225472 as 0xc0000000; zero prints
// as a bare 0, since the # flag adds no prefix to it.
std::string Hex(std::uintptr_t value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%#llx", static_cast<unsigned long long>(value));
  return text;
}
// Pointers and handles print in hex and null as the word null, so the pseudo-handle -1 reads
// 0xffffffff or 0xffffffffffffffff depending on pointer width.
std::string H(const void* p) {
  return p == nullptr ? "null" : Hex(reinterpret_cast<std::uintptr_t>(p));
}
// Strings appear quoted, so an empty name and a null pointer stay distinguishable in the log.
std::string S(const char* text) {
  return text == nullptr ? "null" : std::string("\"") + text + "\"";
}
std::string N(std::uint64_t value) {
  return std::to_string(value);
}

// Every entry reaches the fake through here rather than through a capture, which keeps the entries
// plain functions.
FakeWin32& F() {
  return FakeWin32::Current();
}

void Log(std::string call) {
  F().calls.push_back(std::move(call));
}

}  // namespace

// FakeWin32 befriends this struct so it can fill the private table and draw registry handles from
// next_key_.
struct FakeWin32Calls {
  static void Fill(Win32Api& a) {
    // Records the size the caller announced, which tests compare with the structure size, and
    // writes only dwPlatformId; every other field stays as the caller left it.
    a.GetVersionExA = [](WinOsVersionInfoA* info) -> WinBool {
      F().version_info_size_seen = info->dwOSVersionInfoSize;
      Log("GetVersionExA(" + N(info->dwOSVersionInfoSize) + ")");
      info->dwPlatformId = F().platform_id;
      return 1;
    };
    // Follows the system convention: a buffer too small for the text and its terminator gets the
    // needed size back, terminator counted, and nothing is written; otherwise the length without
    // the terminator is returned. A 310-character directory asked for with 260 returns 311; an
    // empty one returns 0 after writing just the terminator.
    a.GetSystemDirectoryA = [](char* buffer, std::uint32_t size) -> std::uint32_t {
      Log("GetSystemDirectoryA(" + N(size) + ")");
      const std::string& dir = F().system_directory;
      if (dir.size() + 1 > size) return static_cast<std::uint32_t>(dir.size() + 1);
      std::memcpy(buffer, dir.c_str(), dir.size() + 1);
      return static_cast<std::uint32_t>(dir.size());
    };
    a.LoadLibraryA = [](const char* path) -> WinHandle {
      Log("LoadLibraryA(" + S(path) + ")");
      // A null library stands for a load that fails, leaving 126 for GetLastError.
      if (F().library == nullptr) F().last_error = 126;  // ERROR_MOD_NOT_FOUND
      return F().library;
    };
    a.GetProcAddress = [](WinHandle module, const char* name) -> WinProc {
      Log("GetProcAddress(" + H(module) + ", " + S(name) + ")");
      // The module handle is logged but not consulted: every name is looked up in the one exports
      // map.
      const auto it = F().exports.find(name);
      return it == F().exports.end() ? nullptr : it->second;
    };
    a.FreeLibrary = [](WinHandle module) -> WinBool {
      Log("FreeLibrary(" + H(module) + ")");
      return 1;
    };
    // Whatever next_event holds is returned, so a null there makes the event creation fail.
    a.CreateEventA = [](void* security, WinBool manual, WinBool initial,
                        const char* name) -> WinHandle {
      Log("CreateEventA(" + H(security) + ", " + N(manual) + ", " + N(initial) + ", " + S(name) +
          ")");
      return F().next_event;
    };
    a.WaitForSingleObject = [](WinHandle handle, std::uint32_t ms) -> std::uint32_t {
      Log("WaitForSingleObject(" + H(handle) + ", " + N(ms) + ")");
      // on_wait runs before the result is returned, so a test can finish the request during the
      // wait, as a completion arriving meanwhile would.
      if (F().on_wait) F().on_wait();
      return F().wait_result;
    };
    a.CloseHandle = [](WinHandle handle) -> WinBool {
      Log("CloseHandle(" + H(handle) + ")");
      return 1;
    };
    a.GetDriveTypeA = [](const char* root) -> std::uint32_t {
      Log("GetDriveTypeA(" + S(root) + ")");
      const auto it = F().drive_types.find(root);
      // Roots the test did not list report type 1.
      return it == F().drive_types.end() ? 1 : it->second;
    };
    a.CreateFileA = [](const char* name, std::uint32_t access, std::uint32_t share, void* security,
                       std::uint32_t disposition, std::uint32_t flags,
                       WinHandle templ) -> WinHandle {
      Log("CreateFileA(" + S(name) + ", " + Hex(access) + ", " + N(share) + ", " + H(security) +
          ", " + N(disposition) + ", " + N(flags) + ", " + H(templ) + ")");
      const auto it = F().devices.find(name);
      // An unknown device name fails with open_error left for GetLastError, and the invalid-handle
      // value is returned, not null.
      if (it == F().devices.end()) {
        F().last_error = F().open_error;
        return ToWinHandle(kInvalidHandle);
      }
      return it->second;
    };
    a.DeviceIoControl = [](WinHandle device, std::uint32_t code, void* in, std::uint32_t in_size,
                           void* out, std::uint32_t out_size, std::uint32_t* returned,
                           void* overlapped) -> WinBool {
      Log("DeviceIoControl(" + H(device) + ", " + Hex(code) + ", " + N(in_size) + ", " +
          N(out_size) + ", " + std::string(in == out ? "in==out" : "in!=out") + ", " +
          std::string(returned != nullptr ? "returned" : "null") + ", " + H(overlapped) + ")");
      // The input area is copied before on_ioctl runs, so ioctl_in keeps the request as sent even
      // when on_ioctl writes answers into the same bytes.
      auto* area = static_cast<std::uint8_t*>(in);
      F().ioctl_in.assign(area, area + in_size);
      const bool ok = F().on_ioctl ? F().on_ioctl(area) : true;
      // Only a failure touches last_error, and the returned count is set to the whole out_size
      // only on success and only when the caller gave a place for it.
      if (!ok) F().last_error = F().ioctl_error;
      if (ok && returned != nullptr) *returned = out_size;
      return ok ? 1 : 0;
    };
    // GetLastError is not logged, so the call lists in the tests never show it.
    a.GetLastError = []() -> std::uint32_t { return F().last_error; };
    a.FormatMessageA = [](std::uint32_t flags, const void* source, std::uint32_t id,
                          std::uint32_t language, char* buffer, std::uint32_t size,
                          void* arguments) -> std::uint32_t {
      Log("FormatMessageA(" + Hex(flags) + ", " + H(source) + ", " + N(id) + ", " + N(language) +
          ", " + N(size) + ", " + H(arguments) + ")");
      // An unknown message id fails with 317, and any text of size characters or more fails with
      // 122, because the text and its terminator must fit; with the 80-byte buffer the tests use,
      // an 88-character text is refused.
      const auto it = F().system_texts.find(id);
      if (it == F().system_texts.end()) {
        F().last_error = 317;  // ERROR_MR_MID_NOT_FOUND
        return 0;
      }
      if (it->second.size() + 1 > size) {
        F().last_error = 122;  // ERROR_INSUFFICIENT_BUFFER
        return 0;
      }
      std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
      return static_cast<std::uint32_t>(it->second.size());
    };
    a.CreateMutexA = [](void* security, WinBool owner, const char* name) -> WinHandle {
      Log("CreateMutexA(" + H(security) + ", " + N(owner) + ", " + S(name) + ")");
      // last_error is set on every call, success included, so a valid handle with 183 plays a
      // second instance, and a null handle with 5 or 8 plays a refusal or a failure.
      F().last_error = F().mutex_error;
      return F().mutex;
    };
    a.ReleaseMutex = [](WinHandle mutex) -> WinBool {
      Log("ReleaseMutex(" + H(mutex) + ")");
      return 1;
    };
    a.Sleep = [](std::uint32_t ms) { Log("Sleep(" + N(ms) + ")"); };
    a.GetCurrentProcess = []() -> WinHandle {
      Log("GetCurrentProcess()");
      // -1 is the process pseudo-handle; it later shows up as the first argument of
      // OpenProcessToken.
      return ToWinHandle(-1);
    };
    a.SetThreadExecutionState = [](std::uint32_t flags) -> std::uint32_t {
      Log("SetThreadExecutionState(" + Hex(flags) + ")");
      // A return of 0 stands for a system without the call; the call is logged either way.
      return F().execution_state_available ? win32::kEsContinuous : 0;
    };
    // A fixed clock that is not logged, so anything derived from the time is the same on every
    // run.
    a.WallClockSeconds = []() -> std::int64_t { return 946684800; };

    a.RegOpenKeyExA = [](WinHandle key, const char* sub_key, std::uint32_t options,
                         std::uint32_t access, WinHandle* result) -> std::int32_t {
      Log("RegOpenKeyExA(" + H(key) + ", " + S(sub_key) + ", " + N(options) + ", " + Hex(access) +
          ")");
      std::string path;
      // Only the local-machine root or a handle this fake handed out can be a parent; the child's
      // full path is the parent's path, a backslash and sub_key.
      if (ToSysHandle(key) == win32::kHkeyLocalMachine) {
        path = sub_key;
      } else {
        const auto parent = F().open_keys.find(key);
        if (parent == F().open_keys.end()) return 6;  // ERROR_INVALID_HANDLE
        path = parent->second + "\\" + sub_key;
      }
      // A path absent from registry fails, so keys are never created on open.
      if (F().registry.count(path) == 0) return win32::kErrorFileNotFound;
      // Handles count up from 0x700 and are never reused, so the first open in a fake gets 0x700
      // and the second 0x701, even after a close.
      const WinHandle opened = ToWinHandle(F().next_key_++);
      F().open_keys[opened] = path;
      *result = opened;
      return win32::kErrorSuccess;
    };
    a.RegEnumKeyExA = [](WinHandle key, std::uint32_t index, char* name, std::uint32_t* name_size,
                         std::uint32_t* reserved, char* class_name, std::uint32_t* class_size,
                         void* last_write) -> std::int32_t {
      Log("RegEnumKeyExA(" + H(key) + ", " + N(index) + ", " + N(*name_size) + ", " + H(reserved) +
          ", " + H(class_name) + ", " + H(class_size) + ", " + H(last_write) + ")");
      // The key must be one this fake opened, as at() throws for any other handle.
      const auto& subkeys = F().registry[F().open_keys.at(key)].subkeys;
      // An index past the last subkey ends the enumeration. A name with no room for its terminator
      // is refused with kErrorMoreData and *name_size left unchanged; on success *name_size
      // becomes the length without the terminator.
      if (index >= subkeys.size()) return win32::kErrorNoMoreItems;
      const std::string& sub = subkeys[index];
      if (sub.size() + 1 > *name_size) return win32::kErrorMoreData;
      std::memcpy(name, sub.c_str(), sub.size() + 1);
      *name_size = static_cast<std::uint32_t>(sub.size());
      return win32::kErrorSuccess;
    };
    a.RegQueryValueExA = [](WinHandle key, const char* name, std::uint32_t* reserved,
                            std::uint32_t* type, std::uint8_t* data,
                            std::uint32_t* size) -> std::int32_t {
      Log("RegQueryValueExA(" + H(key) + ", " + S(name) + ", " + H(reserved) + ", " +
          N(size != nullptr ? *size : 0) + ")");
      const auto& values = F().registry[F().open_keys.at(key)].values;
      const auto it = values.find(name);
      if (it == values.end()) return win32::kErrorFileNotFound;
      // The type is reported even when the data then turns out not to fit.
      if (type != nullptr) *type = it->second.type;
      const auto stored = static_cast<std::uint32_t>(it->second.data.size());
      // A null data pointer is a size query and succeeds with the stored length. A buffer that is
      // too small gets kErrorMoreData and the needed length. Stored bytes are copied as they are,
      // so a string stored without a terminator arrives without one.
      if (data != nullptr && stored > *size) {
        *size = stored;
        return win32::kErrorMoreData;
      }
      if (data != nullptr) std::memcpy(data, it->second.data.data(), stored);
      *size = stored;
      return win32::kErrorSuccess;
    };
    a.RegSetValueExA = [](WinHandle key, const char* name, std::uint32_t reserved,
                          std::uint32_t type, const std::uint8_t* data,
                          std::uint32_t size) -> std::int32_t {
      std::string bytes;
      // Bytes are logged in decimal, separated by spaces, so writing the single byte 0 appears as
      // [0].
      for (std::uint32_t i = 0; i < size; ++i) bytes += (i != 0 ? " " : "") + N(data[i]);
      Log("RegSetValueExA(" + H(key) + ", " + S(name) + ", " + N(reserved) + ", " + N(type) +
          ", [" + bytes + "], " + N(size) + ")");
      // A failure code set by the test is returned before anything is stored, so a refused write
      // leaves the old value in place.
      if (F().set_value_result != win32::kErrorSuccess) return F().set_value_result;
      F().registry[F().open_keys.at(key)].values[name] =
          FakeRegValue{type, std::vector<std::uint8_t>(data, data + size)};
      return win32::kErrorSuccess;
    };
    a.RegCloseKey = [](WinHandle key) -> std::int32_t {
      Log("RegCloseKey(" + H(key) + ")");
      F().open_keys.erase(key);
      return win32::kErrorSuccess;
    };
    a.OpenProcessToken = [](WinHandle process, std::uint32_t access, WinHandle* token) -> WinBool {
      Log("OpenProcessToken(" + H(process) + ", " + Hex(access) + ")");
      if (!F().token_available) {
        F().last_error = 120;  // ERROR_CALL_NOT_IMPLEMENTED
        return 0;
      }
      *token = reinterpret_cast<WinHandle>(0x7070);
      return 1;
    };
    a.LookupPrivilegeValueA = [](const char* system, const char* name, WinLuid* luid) -> WinBool {
      Log("LookupPrivilegeValueA(" + S(system) + ", " + S(name) + ")");
      if (!F().lookup_succeeds) return 0;
      // A fixed LUID, which the AdjustTokenPrivileges log prints as 0x13:0.
      luid->LowPart = 0x13;
      luid->HighPart = 0;
      return 1;
    };
    a.AdjustTokenPrivileges = [](WinHandle token, WinBool disable_all,
                                 const WinTokenPrivileges1* state, std::uint32_t length,
                                 void* previous, std::uint32_t* return_length) -> WinBool {
      Log("AdjustTokenPrivileges(" + H(token) + ", " + N(disable_all) + ", {" +
          N(state->PrivilegeCount) + ", " + Hex(state->Luid.LowPart) + ":" +
          N(static_cast<std::uint32_t>(state->Luid.HighPart)) + ", " + N(state->Attributes) +
          "}, " + N(length) + ", " + H(previous) + ", " + H(return_length) + ")");
      // The requested state is kept before the outcome is decided, so a test can inspect it even
      // when the adjustment fails. A success may still leave adjust_error, as the system can leave
      // a not-all-assigned code after a call that returned true.
      F().adjusted = *state;
      if (!F().adjust_succeeds) return 0;
      F().last_error = F().adjust_error;
      return 1;
    };
    a.ExitWindowsEx = [](std::uint32_t flags, std::uint32_t reason) -> WinBool {
      Log("ExitWindowsEx(" + N(flags) + ", " + N(reason) + ")");
      return F().reboot_accepted ? 1 : 0;
    };
    a.MessageBoxA = [](WinHandle owner, const char* text, const char* caption,
                       std::uint32_t type) -> int {
      Log("MessageBoxA(" + H(owner) + ", " + S(text) + ", " + S(caption) + ", " + N(type) + ")");
      // Each box is kept as caption|text|type so a test can compare it directly.
      F().boxes.push_back(std::string(caption) + "|" + text + "|" + N(type));
      return 1;
    };
    a.ShutdownBlockReasonCreate = [](WinHandle window, const char16_t* reason) -> WinBool {
      std::string text;
      // The wide reason is narrowed for the log: ASCII units are kept and any other unit becomes
      // '?'. The loop stops only at a 0 unit, so the reason must be terminated.
      for (const char16_t* c = reason; *c != 0; ++c) {
        text += *c < 0x80 ? static_cast<char>(*c) : '?';
      }
      Log("ShutdownBlockReasonCreate(" + H(window) + ", " + S(text.c_str()) + ")");
      // Create and destroy both fail together when shutdown_reason_available is false.
      return F().shutdown_reason_available ? 1 : 0;
    };
    a.ShutdownBlockReasonDestroy = [](WinHandle window) -> WinBool {
      Log("ShutdownBlockReasonDestroy(" + H(window) + ")");
      return F().shutdown_reason_available ? 1 : 0;
    };
  }
};

FakeWin32::FakeWin32() {
  // current_ is set before the table is filled so the entries find this fake; a newer fake takes
  // over, and the destructor leaves none registered.
  current_ = this;
  FakeWin32Calls::Fill(api_);
}

FakeWin32::~FakeWin32() {
  current_ = nullptr;
}

// Matches the name followed by an opening parenthesis, so asking for CloseHandle does not pick up
// a call whose name only begins with it.
std::vector<std::string> FakeWin32::CallsNamed(const std::string& name) const {
  std::vector<std::string> out;
  for (const std::string& call : calls) {
    if (call.compare(0, name.size() + 1, name + "(") == 0) out.push_back(call);
  }
  return out;
}

}  // namespace omra::testing
