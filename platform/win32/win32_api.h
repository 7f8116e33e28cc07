#pragma once
// The Win32 calls the backend makes, as one table of function pointers. The real table
// (RealWin32Api, built for Windows only) forwards each entry to the system function of the same
// name; a test fills the table with its own functions and sees every argument the backend
// passes. The types mirror the system's (HANDLE, DWORD, BOOL, OSVERSIONINFOA, ...) without
// <windows.h>, so the backend's logic builds and is tested on every host.
#include <cstdint>

#include "platform/types.h"

namespace omra {

using WinHandle = void*;     // HANDLE, HMODULE, HKEY
using WinBool = int;         // BOOL
using WinProc = void (*)();  // FARPROC

// OSVERSIONINFOA (148 bytes).
struct WinOsVersionInfoA {
  std::uint32_t dwOSVersionInfoSize;
  std::uint32_t dwMajorVersion;
  std::uint32_t dwMinorVersion;
  std::uint32_t dwBuildNumber;
  std::uint32_t dwPlatformId;
  char szCSDVersion[128];
};
static_assert(sizeof(WinOsVersionInfoA) == 148);

// LUID and TOKEN_PRIVILEGES with one entry.
struct WinLuid {
  std::uint32_t LowPart;
  std::int32_t HighPart;
};
struct WinTokenPrivileges1 {
  std::uint32_t PrivilegeCount;
  WinLuid Luid;
  std::uint32_t Attributes;
};
static_assert(sizeof(WinTokenPrivileges1) == 16);

// Values of the system headers that the backend passes or compares with.
namespace win32 {
inline constexpr std::uint32_t kVerPlatformWin32Nt = 2;            // VER_PLATFORM_WIN32_NT
inline constexpr std::uint32_t kGenericRead = 0x80000000u;         // GENERIC_READ
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;        // GENERIC_WRITE
inline constexpr std::uint32_t kFileShareRead = 0x1;               // FILE_SHARE_READ
inline constexpr std::uint32_t kFileShareWrite = 0x2;              // FILE_SHARE_WRITE
inline constexpr std::uint32_t kOpenExisting = 3;                  // OPEN_EXISTING
inline constexpr std::uint32_t kWaitObject0 = 0;                   // WAIT_OBJECT_0
inline constexpr std::uint32_t kWaitTimeout = 0x102;               // WAIT_TIMEOUT
inline constexpr std::uint32_t kFormatMessageFromSystem = 0x1000;  // FORMAT_MESSAGE_FROM_SYSTEM
inline constexpr std::uint32_t kFormatMessageIgnoreInserts =
    0x200;                                                   // FORMAT_MESSAGE_IGNORE_INSERTS
inline constexpr std::int32_t kErrorSuccess = 0;             // ERROR_SUCCESS
inline constexpr std::int32_t kErrorFileNotFound = 2;        // ERROR_FILE_NOT_FOUND
inline constexpr std::int32_t kErrorMoreData = 234;          // ERROR_MORE_DATA
inline constexpr std::int32_t kErrorNoMoreItems = 259;       // ERROR_NO_MORE_ITEMS
inline constexpr std::uint32_t kErrorAccessDenied = 5;       // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kErrorAlreadyExists = 183;    // ERROR_ALREADY_EXISTS
inline constexpr std::uint32_t kErrorNotAllAssigned = 1300;  // ERROR_NOT_ALL_ASSIGNED
inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;      // KEY_ALL_ACCESS
inline constexpr std::uint32_t kRegSz = 1;                   // REG_SZ
inline constexpr std::uint32_t kRegBinary = 3;               // REG_BINARY
// HKEY_LOCAL_MACHINE: the 32-bit value 80000002h, sign-extended to the pointer's width.
inline constexpr std::intptr_t kHkeyLocalMachine =
    static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000002u));
inline constexpr std::uint32_t kTokenAdjustPrivileges = 0x20;        // TOKEN_ADJUST_PRIVILEGES
inline constexpr std::uint32_t kTokenQuery = 0x8;                    // TOKEN_QUERY
inline constexpr std::uint32_t kSePrivilegeEnabled = 2;              // SE_PRIVILEGE_ENABLED
inline constexpr std::uint32_t kEwxReboot = 2;                       // EWX_REBOOT
inline constexpr std::uint32_t kMbOk = 0;                            // MB_OK
inline constexpr std::uint32_t kEsContinuous = 0x80000000u;          // ES_CONTINUOUS
inline constexpr std::uint32_t kEsSystemRequired = 0x1;              // ES_SYSTEM_REQUIRED
inline constexpr char kShutdownPrivilege[] = "SeShutdownPrivilege";  // SE_SHUTDOWN_NAME
}  // namespace win32

struct Win32Api {
  // kernel32
  WinBool (*GetVersionExA)(WinOsVersionInfoA* info);
  std::uint32_t (*GetSystemDirectoryA)(char* buffer, std::uint32_t size);
  WinHandle (*LoadLibraryA)(const char* path);
  WinProc (*GetProcAddress)(WinHandle module, const char* name);
  WinBool (*FreeLibrary)(WinHandle module);
  WinHandle (*CreateEventA)(void* security, WinBool manual_reset, WinBool initial_state,
                            const char* name);
  std::uint32_t (*WaitForSingleObject)(WinHandle handle, std::uint32_t timeout_ms);
  WinBool (*CloseHandle)(WinHandle handle);
  std::uint32_t (*GetDriveTypeA)(const char* root_path);
  WinHandle (*CreateFileA)(const char* name, std::uint32_t access, std::uint32_t share,
                           void* security, std::uint32_t disposition, std::uint32_t flags,
                           WinHandle template_file);
  WinBool (*DeviceIoControl)(WinHandle device, std::uint32_t code, void* in, std::uint32_t in_size,
                             void* out, std::uint32_t out_size, std::uint32_t* returned,
                             void* overlapped);
  std::uint32_t (*GetLastError)();
  std::uint32_t (*FormatMessageA)(std::uint32_t flags, const void* source, std::uint32_t message_id,
                                  std::uint32_t language, char* buffer, std::uint32_t size,
                                  void* arguments);
  WinHandle (*CreateMutexA)(void* security, WinBool initial_owner, const char* name);
  WinBool (*ReleaseMutex)(WinHandle mutex);
  void (*Sleep)(std::uint32_t ms);
  WinHandle (*GetCurrentProcess)();
  // SetThreadExecutionState where kernel32 has it (98 and 2000 on); 0 where it does not.
  std::uint32_t (*SetThreadExecutionState)(std::uint32_t flags);
  // The run-time library's wall clock, in whole seconds.
  std::int64_t (*WallClockSeconds)();

  // advapi32
  std::int32_t (*RegOpenKeyExA)(WinHandle key, const char* sub_key, std::uint32_t options,
                                std::uint32_t access, WinHandle* result);
  std::int32_t (*RegEnumKeyExA)(WinHandle key, std::uint32_t index, char* name,
                                std::uint32_t* name_size, std::uint32_t* reserved, char* class_name,
                                std::uint32_t* class_size, void* last_write_time);
  std::int32_t (*RegQueryValueExA)(WinHandle key, const char* name, std::uint32_t* reserved,
                                   std::uint32_t* type, std::uint8_t* data, std::uint32_t* size);
  std::int32_t (*RegSetValueExA)(WinHandle key, const char* name, std::uint32_t reserved,
                                 std::uint32_t type, const std::uint8_t* data, std::uint32_t size);
  std::int32_t (*RegCloseKey)(WinHandle key);
  WinBool (*OpenProcessToken)(WinHandle process, std::uint32_t access, WinHandle* token);
  WinBool (*LookupPrivilegeValueA)(const char* system_name, const char* name, WinLuid* luid);
  WinBool (*AdjustTokenPrivileges)(WinHandle token, WinBool disable_all,
                                   const WinTokenPrivileges1* new_state, std::uint32_t length,
                                   void* previous_state, std::uint32_t* return_length);

  // user32
  WinBool (*ExitWindowsEx)(std::uint32_t flags, std::uint32_t reason);
  int (*MessageBoxA)(WinHandle owner, const char* text, const char* caption, std::uint32_t type);
  // ShutdownBlockReasonCreate and ShutdownBlockReasonDestroy where user32 has them (Vista on);
  // 0 where it does not.
  WinBool (*ShutdownBlockReasonCreate)(WinHandle window, const char16_t* reason);
  WinBool (*ShutdownBlockReasonDestroy)(WinHandle window);
};

// The table of the real system functions (Windows builds only).
const Win32Api& RealWin32Api();

// A system handle as the seams carry it, and back. INVALID_HANDLE_VALUE is kInvalidHandle.
inline SysHandle ToSysHandle(WinHandle handle) {
  return reinterpret_cast<SysHandle>(handle);
}
inline WinHandle ToWinHandle(SysHandle handle) {
  return reinterpret_cast<WinHandle>(handle);
}

}  // namespace omra
