/*
 * Loads an ASPI library by full path through the Win32Api table and wraps it in a Win32AspiModule,
 * which looks up both entry points once, at construction, and frees the library when destroyed.
 * Win32Aspi also creates manual-reset completion events, turns a wait's code into signalled,
 * time-out or failed, and closes the events.
 */
#include "platform/win32/win32_aspi.h"

namespace omra {

namespace {

constexpr char kSupportInfoName[] = "GetASPI32SupportInfo";
constexpr char kSendCommandName[] = "SendASPI32Command";

}  // namespace

Win32AspiModule::Win32AspiModule(const Win32Api& api, WinHandle module)
    : api_(api), module_(module) {
  // A name the library lacks leaves its pointer null, which HasEntryPoint and both calls test
  // before use.
  support_info_ = reinterpret_cast<SupportInfoFn>(api_.GetProcAddress(module_, kSupportInfoName));
  send_command_ = reinterpret_cast<SendCommandFn>(api_.GetProcAddress(module_, kSendCommandName));
}

Win32AspiModule::~Win32AspiModule() {
  api_.FreeLibrary(module_);
}

bool Win32AspiModule::HasEntryPoint(std::string_view name) const {
  if (name == kSupportInfoName) return support_info_ != nullptr;
  if (name == kSendCommandName) return send_command_ != nullptr;
  return false;
}

std::uint32_t Win32AspiModule::GetASPI32SupportInfo() {
  return support_info_ != nullptr ? support_info_() : 0;
}

std::uint32_t Win32AspiModule::SendASPI32Command(void* srb) {
  return send_command_ != nullptr ? send_command_(srb) : 0;
}

// A failed load yields no module object, so FreeLibrary only ever runs on a library that loaded.
std::unique_ptr<IAspiModule> Win32Aspi::LoadAspiLibrary(const std::string& full_path) {
  const WinHandle module = api_.LoadLibraryA(full_path.c_str());
  if (module == nullptr) return nullptr;
  return std::make_unique<Win32AspiModule>(api_, module);
}

SysHandle Win32Aspi::CreateCompletionEvent() {
  // Manual reset, not signalled, unnamed, default security.
  return ToSysHandle(api_.CreateEventA(nullptr, 1, 0, nullptr));
}

WaitResult Win32Aspi::WaitForSingleObject(SysHandle event, std::uint32_t timeout_ms) {
  const std::uint32_t result = api_.WaitForSingleObject(ToWinHandle(event), timeout_ms);
  if (result == win32::kWaitObject0) return WaitResult::kSignaled;
  if (result == win32::kWaitTimeout) return WaitResult::kTimeout;
  return WaitResult::kFailed;
}

void Win32Aspi::CloseEvent(SysHandle event) {
  api_.CloseHandle(ToWinHandle(event));
}

}  // namespace omra
