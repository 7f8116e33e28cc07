// The table of the real system functions. Each entry is a small function with the table's
// portable signature that calls the system function of the same name.
#include <windows.h>
// windows.h first: ntddscsi.h needs its types.
#include <ntddscsi.h>

#include <cstddef>
#include <cstring>
#include <ctime>

#include "platform/ntio.h"
#include "platform/scsi_requests.h"
#include "platform/win32/win32_api.h"

namespace omra {

// Our declarations of the system's structures and values are the system headers' own.
static_assert(sizeof(WinOsVersionInfoA) == sizeof(OSVERSIONINFOA));
// Only the size and dwPlatformId are checked: the GetVersionExA entry copies the whole structure
// with memcpy both ways, and Win32System::IsNtFamily reads that one field.
static_assert(offsetof(WinOsVersionInfoA, dwPlatformId) == offsetof(OSVERSIONINFOA, dwPlatformId));
static_assert(sizeof(WinLuid) == sizeof(LUID));
// TOKEN_PRIVILEGES is declared with a one-entry array, so a structure that flattens that entry
// into Luid and Attributes matches its size and, by the next two checks, its field positions.
static_assert(sizeof(WinTokenPrivileges1) == sizeof(TOKEN_PRIVILEGES));
static_assert(offsetof(WinTokenPrivileges1, Luid) ==
              offsetof(TOKEN_PRIVILEGES, Privileges[0].Luid));
static_assert(offsetof(WinTokenPrivileges1, Attributes) ==
              offsetof(TOKEN_PRIVILEGES, Privileges[0].Attributes));
// DeviceIoControl takes its buffers as void*, so the system reads a request built in
// omra::SCSI_PASS_THROUGH_DIRECT as its own structure; these checks keep its size and the fields
// filled where the header puts them.
static_assert(sizeof(omra::SCSI_PASS_THROUGH_DIRECT) == sizeof(::SCSI_PASS_THROUGH_DIRECT));
static_assert(offsetof(omra::SCSI_PASS_THROUGH_DIRECT, DataIn) ==
              offsetof(::SCSI_PASS_THROUGH_DIRECT, DataIn));
static_assert(offsetof(omra::SCSI_PASS_THROUGH_DIRECT, DataTransferLength) ==
              offsetof(::SCSI_PASS_THROUGH_DIRECT, DataTransferLength));
static_assert(offsetof(omra::SCSI_PASS_THROUGH_DIRECT, DataBuffer) ==
              offsetof(::SCSI_PASS_THROUGH_DIRECT, DataBuffer));
static_assert(offsetof(omra::SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) ==
              offsetof(::SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset));
static_assert(offsetof(omra::SCSI_PASS_THROUGH_DIRECT, Cdb) ==
              offsetof(::SCSI_PASS_THROUGH_DIRECT, Cdb));
static_assert(kIoctlScsiPassThroughDirect == IOCTL_SCSI_PASS_THROUGH_DIRECT);
static_assert(kScsiIoctlDataOut == SCSI_IOCTL_DATA_OUT);
static_assert(kScsiIoctlDataIn == SCSI_IOCTL_DATA_IN);
static_assert(kScsiIoctlDataUnspecified == SCSI_IOCTL_DATA_UNSPECIFIED);
static_assert(kDriveCdrom == DRIVE_CDROM);
static_assert(kErrorSemTimeout == ERROR_SEM_TIMEOUT);
static_assert(kErrorIoDevice == ERROR_IO_DEVICE);
static_assert(win32::kVerPlatformWin32Nt == VER_PLATFORM_WIN32_NT);
static_assert(win32::kGenericRead == GENERIC_READ && win32::kGenericWrite == GENERIC_WRITE);
static_assert(win32::kFileShareRead == FILE_SHARE_READ &&
              win32::kFileShareWrite == FILE_SHARE_WRITE);
static_assert(win32::kOpenExisting == OPEN_EXISTING);
// These decide how Win32Aspi::WaitForSingleObject maps a wait: WAIT_OBJECT_0 to signalled,
// WAIT_TIMEOUT to time-out, every other code to failed.
static_assert(win32::kWaitObject0 == WAIT_OBJECT_0 && win32::kWaitTimeout == WAIT_TIMEOUT);
static_assert(win32::kFormatMessageFromSystem == FORMAT_MESSAGE_FROM_SYSTEM);
static_assert(win32::kFormatMessageIgnoreInserts == FORMAT_MESSAGE_IGNORE_INSERTS);
static_assert(win32::kErrorSuccess == ERROR_SUCCESS &&
              win32::kErrorFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(win32::kErrorMoreData == ERROR_MORE_DATA &&
              win32::kErrorNoMoreItems == ERROR_NO_MORE_ITEMS);
static_assert(win32::kErrorAlreadyExists == ERROR_ALREADY_EXISTS &&
              win32::kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(win32::kErrorNotAllAssigned == ERROR_NOT_ALL_ASSIGNED);
static_assert(win32::kKeyAllAccess == KEY_ALL_ACCESS);
static_assert(win32::kRegSz == REG_SZ && win32::kRegBinary == REG_BINARY);
static_assert(win32::kTokenAdjustPrivileges == TOKEN_ADJUST_PRIVILEGES &&
              win32::kTokenQuery == TOKEN_QUERY);
static_assert(win32::kSePrivilegeEnabled == SE_PRIVILEGE_ENABLED);
static_assert(win32::kEwxReboot == EWX_REBOOT);
static_assert(win32::kMbOk == MB_OK);
static_assert(win32::kEsContinuous == ES_CONTINUOUS &&
              win32::kEsSystemRequired == ES_SYSTEM_REQUIRED);

namespace {

// A function of user32 looked up, not imported: the systems before Vista do not have it, and the
// program must start there all the same.
FARPROC User32Function(const char* name) {
  // GetModuleHandleA only finds a library already loaded in the process and takes no reference, so
  // nothing needs freeing; an unloaded user32 gives null, handled like a missing function.
  const HMODULE user = ::GetModuleHandleA("USER32.DLL");
  return user != nullptr ? ::GetProcAddress(user, name) : nullptr;
}

HKEY Key(WinHandle key) {
  return static_cast<HKEY>(key);
}
// DWORD is unsigned long on Windows, a different type from std::uint32_t but the same 32 bits, so
// the system writes straight into the caller's variables; a null pointer stays null, as the unused
// registry arguments need.
LPDWORD Dword(std::uint32_t* value) {
  return reinterpret_cast<LPDWORD>(value);
}

// Entries are positional: each captureless lambda fills the next member of Win32Api in declaration
// order, so a new system call needs its entry at the matching place.
const Win32Api kRealApi = {
    // kernel32
    [](WinOsVersionInfoA* info) -> WinBool {
      // The system reads dwOSVersionInfoSize from the structure, so the caller's fields are copied
      // in before the call and everything the system wrote is copied back after it.
      OSVERSIONINFOA real{};
      std::memcpy(&real, info, sizeof(real));
      const BOOL ok = ::GetVersionExA(&real);
      std::memcpy(info, &real, sizeof(real));
      return ok;
    },
    [](char* buffer, std::uint32_t size) -> std::uint32_t {
      // Success answers the length without the terminator; too small a buffer answers the size
      // needed with it: 260 bytes and a 300-character path give 301, and SystemDirectory retries
      // with 302.
      return ::GetSystemDirectoryA(buffer, size);
    },
    [](const char* path) -> WinHandle { return ::LoadLibraryA(path); },
    [](WinHandle module, const char* name) -> WinProc {
      // FARPROC to the generic function pointer; the caller casts to the entry's own type.
      return reinterpret_cast<WinProc>(::GetProcAddress(static_cast<HMODULE>(module), name));
    },
    [](WinHandle module) -> WinBool { return ::FreeLibrary(static_cast<HMODULE>(module)); },
    [](void* security, WinBool manual_reset, WinBool initial_state, const char* name) -> WinHandle {
      return ::CreateEventA(static_cast<LPSECURITY_ATTRIBUTES>(security), manual_reset,
                            initial_state, name);
    },
    [](WinHandle handle, std::uint32_t timeout_ms) -> std::uint32_t {
      return ::WaitForSingleObject(handle, timeout_ms);
    },
    [](WinHandle handle) -> WinBool { return ::CloseHandle(handle); },
    [](const char* root_path) -> std::uint32_t { return ::GetDriveTypeA(root_path); },
    [](const char* name, std::uint32_t access, std::uint32_t share, void* security,
       std::uint32_t disposition, std::uint32_t flags, WinHandle template_file) -> WinHandle {
      // On failure CreateFileA answers INVALID_HANDLE_VALUE, not null, and this entry hands that
      // value on unchanged.
      return ::CreateFileA(name, access, share, static_cast<LPSECURITY_ATTRIBUTES>(security),
                           disposition, flags, template_file);
    },
    [](WinHandle device, std::uint32_t code, void* in, std::uint32_t in_size, void* out,
       std::uint32_t out_size, std::uint32_t* returned, void* overlapped) -> WinBool {
      // With overlapped null the system needs a counter for the byte count, so returned must not
      // be null; Win32NtDeviceIo passes its own local.
      return ::DeviceIoControl(device, code, in, in_size, out, out_size, Dword(returned),
                               static_cast<LPOVERLAPPED>(overlapped));
    },
    []() -> std::uint32_t { return ::GetLastError(); },
    [](std::uint32_t flags, const void* source, std::uint32_t message_id, std::uint32_t language,
       char* buffer, std::uint32_t size, void* arguments) -> std::uint32_t {
      return ::FormatMessageA(flags, source, message_id, language, buffer, size,
                              static_cast<va_list*>(arguments));
    },
    [](void* security, WinBool initial_owner, const char* name) -> WinHandle {
      // When the name already exists the system opens that mutex instead, ignores initial_owner
      // and sets the last error to ERROR_ALREADY_EXISTS, which Win32InstanceGuard reads right
      // after this call.
      return ::CreateMutexA(static_cast<LPSECURITY_ATTRIBUTES>(security), initial_owner, name);
    },
    [](WinHandle mutex) -> WinBool { return ::ReleaseMutex(mutex); },
    [](std::uint32_t ms) { ::Sleep(ms); },
    []() -> WinHandle { return ::GetCurrentProcess(); },
    [](std::uint32_t flags) -> std::uint32_t {
      // Looked up, not imported: Windows 95 and NT 4 do not have it, and the program must start
      // there all the same.
      using Fn = EXECUTION_STATE(WINAPI*)(EXECUTION_STATE);
      const HMODULE kernel = ::GetModuleHandleA("KERNEL32.DLL");
      const FARPROC proc =
          kernel != nullptr ? ::GetProcAddress(kernel, "SetThreadExecutionState") : nullptr;
      // 0 is also what SetThreadExecutionState answers on failure, so a system without it looks
      // like one where the call failed.
      if (proc == nullptr) return 0;
      return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc))(flags);
    },
    []() -> std::int64_t { return static_cast<std::int64_t>(std::time(nullptr)); },

    // advapi32
    [](WinHandle key, const char* sub_key, std::uint32_t options, std::uint32_t access,
       WinHandle* result) -> std::int32_t {
      HKEY opened = nullptr;
      // The key goes through a local HKEY and is copied out whatever the result, so result must
      // not be null; OpenKey checks both the code and a null key.
      const LONG rc = ::RegOpenKeyExA(Key(key), sub_key, options, access, &opened);
      *result = opened;
      return rc;
    },
    [](WinHandle key, std::uint32_t index, char* name, std::uint32_t* name_size,
       std::uint32_t* reserved, char* class_name, std::uint32_t* class_size,
       void* last_write_time) -> std::int32_t {
      // name_size goes in as the buffer's characters, terminator included, and comes back as the
      // name's length without it: 256 in, a four-letter name gives 4. Past the last key the answer
      // is ERROR_NO_MORE_ITEMS.
      return ::RegEnumKeyExA(Key(key), index, name, Dword(name_size), Dword(reserved), class_name,
                             Dword(class_size), static_cast<PFILETIME>(last_write_time));
    },
    [](WinHandle key, const char* name, std::uint32_t* reserved, std::uint32_t* type,
       std::uint8_t* data, std::uint32_t* size) -> std::int32_t {
      // Too small a buffer answers ERROR_MORE_DATA with size set to the bytes needed and type
      // still filled: a 100-byte text against 64 bytes gives 100, which ReadString then allocates.
      return ::RegQueryValueExA(Key(key), name, Dword(reserved), Dword(type), data, Dword(size));
    },
    [](WinHandle key, const char* name, std::uint32_t reserved, std::uint32_t type,
       const std::uint8_t* data, std::uint32_t size) -> std::int32_t {
      return ::RegSetValueExA(Key(key), name, reserved, type, data, size);
    },
    [](WinHandle key) -> std::int32_t { return ::RegCloseKey(Key(key)); },
    [](WinHandle process, std::uint32_t access, WinHandle* token) -> WinBool {
      HANDLE opened = nullptr;
      const BOOL ok = ::OpenProcessToken(process, access, &opened);
      *token = opened;
      return ok;
    },
    [](const char* system_name, const char* name, WinLuid* luid) -> WinBool {
      LUID real{};
      const BOOL ok = ::LookupPrivilegeValueA(system_name, name, &real);
      luid->LowPart = real.LowPart;
      luid->HighPart = real.HighPart;
      return ok;
    },
    [](WinHandle token, WinBool disable_all, const WinTokenPrivileges1* new_state,
       std::uint32_t length, void* previous_state, std::uint32_t* return_length) -> WinBool {
      // real has room for one entry only, so new_state->PrivilegeCount must be 1 or 0; length and
      // previous_state concern the old-state buffer, which Win32Restart does not ask for.
      TOKEN_PRIVILEGES real{};
      real.PrivilegeCount = new_state->PrivilegeCount;
      real.Privileges[0].Luid.LowPart = new_state->Luid.LowPart;
      real.Privileges[0].Luid.HighPart = new_state->Luid.HighPart;
      real.Privileges[0].Attributes = new_state->Attributes;
      return ::AdjustTokenPrivileges(token, disable_all, &real, length,
                                     static_cast<PTOKEN_PRIVILEGES>(previous_state),
                                     Dword(return_length));
    },

    // user32
    [](std::uint32_t flags, std::uint32_t reason) -> WinBool {
      return ::ExitWindowsEx(flags, reason);
    },
    [](WinHandle owner, const char* text, const char* caption, std::uint32_t type) -> int {
      return ::MessageBoxA(static_cast<HWND>(owner), text, caption, type);
    },
    [](WinHandle window, const char16_t* reason) -> WinBool {
      using Fn = BOOL(WINAPI*)(HWND, LPCWSTR);
      // ShutdownBlockReasonCreate exists only from Vista on; without it the entry answers 0, as on
      // failure.
      const FARPROC proc = User32Function("ShutdownBlockReasonCreate");
      if (proc == nullptr) return 0;
      // LPCWSTR is wchar_t text, 16 bits on Windows, so the char16_t text is reinterpreted with no
      // conversion.
      return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc))(
          static_cast<HWND>(window), reinterpret_cast<LPCWSTR>(reason));
    },
    [](WinHandle window) -> WinBool {
      using Fn = BOOL(WINAPI*)(HWND);
      const FARPROC proc = User32Function("ShutdownBlockReasonDestroy");
      if (proc == nullptr) return 0;
      return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc))(static_cast<HWND>(window));
    },
};

}  // namespace

// The table has static storage, so the references the backends keep (each one shown stores a const
// Win32Api&) never dangle.
const Win32Api& RealWin32Api() {
  return kRealApi;
}

}  // namespace omra
