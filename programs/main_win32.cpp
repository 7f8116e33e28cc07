// omraflash.exe: the program on the drives of this Windows machine, over ASPI on 95/98/Me and
// SCSI pass-through on the NT family, in its own window.
#include <windows.h>

#include <string>

#include "image/ofs_image.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_platform.h"
#include "programs/run_program.h"
#include "programs/version.h"
#include "ui/win32/win32_view.h"

namespace {

// A window program has no console of its own. Its output goes where the caller redirected it
// ("omraflash.exe --version > version.txt"); without that, a message box shows the text, which
// every Windows version from 95 on has.
void ShowVersion() {
  const std::string version = omra::VersionText("omraflash", omra::BuiltInSlots());
  // A text file on Windows ends its lines with CR LF.
  std::string text;
  for (const char c : version) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  text += "\r\n";
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
    DWORD written = 0;
    if (WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size()) {
      return;
    }
  }
  MessageBoxA(nullptr, version.c_str(), "OMRAFlash", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR command_line,
                   int show_command) {
  if (command_line != nullptr && omra::AsksForVersion(command_line)) {
    ShowVersion();
    return 0;
  }
  omra::Win32Platform win32(omra::RealWin32Api());
  omra::win32::Win32View view(instance, show_command);
  // The window names why it refuses to let the session end during an update.
  win32.span().SetWindow([&view] { return static_cast<omra::WinHandle>(view.Window()); });
  const int code = omra::RunProgram(win32.platform(), view, omra::BuiltInSlots());
  return view.WindowFailed() ? 1 : code;
}
