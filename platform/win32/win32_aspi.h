#pragma once
// ASPI for Win32 on 95/98/Me: WNASPI32.DLL loaded by full path with LoadLibraryA, its two entry
// points by GetProcAddress, and the completion events (CreateEventA, WaitForSingleObject).
#include "platform/aspi.h"
#include "platform/win32/win32_api.h"

namespace omra {

class Win32AspiModule final : public IAspiModule {
 public:
  // Takes the loaded module; FreeLibrary when destroyed.
  Win32AspiModule(const Win32Api& api, WinHandle module);
  ~Win32AspiModule() override;
  Win32AspiModule(const Win32AspiModule&) = delete;
  Win32AspiModule& operator=(const Win32AspiModule&) = delete;

  bool HasEntryPoint(std::string_view name) const override;
  // Both return 0 when the library lacks the entry point (the drive code never calls them then).
  std::uint32_t GetASPI32SupportInfo() override;
  std::uint32_t SendASPI32Command(void* srb) override;

 private:
  // The library's own calling convention: cdecl, on 32-bit Windows as everywhere.
  using SupportInfoFn = std::uint32_t (*)();
  using SendCommandFn = std::uint32_t (*)(void* srb);

  const Win32Api& api_;
  WinHandle module_;
  SupportInfoFn support_info_ = nullptr;
  SendCommandFn send_command_ = nullptr;
};

class Win32Aspi final : public IAspi {
 public:
  explicit Win32Aspi(const Win32Api& api) : api_(api) {}

  std::unique_ptr<IAspiModule> LoadAspiLibrary(const std::string& full_path) override;
  SysHandle CreateCompletionEvent() override;
  WaitResult WaitForSingleObject(SysHandle event, std::uint32_t timeout_ms) override;
  void CloseEvent(SysHandle event) override;

 private:
  const Win32Api& api_;
};

}  // namespace omra
