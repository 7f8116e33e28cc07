// omraflash.exe: the program on the drives of this Windows machine, over ASPI on 95/98/Me and
// SCSI pass-through on the NT family, in its own window.
#include <windows.h>

#include <sstream>
#include <string>

#include "image/ofs_image.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_platform.h"
#include "programs/check_program.h"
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

// --check: the report goes to omraflash-check.txt beside the program and into a message box (a
// window program has no terminal to print it in). Returns the check's exit code.
int CheckDrives() {
  omra::Win32Platform win32(omra::RealWin32Api());
  std::ostringstream report;
  const int code = omra::RunCheck(win32.platform(), omra::BuiltInSlots(), report);
  std::string text = report.str();

  char module[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string path(module, length < MAX_PATH ? length : 0);
  path.resize(path.find_last_of('\\') == std::string::npos ? 0 : path.find_last_of('\\') + 1);
  path += "omraflash-check.txt";
  std::string file;
  for (const char c : text) file += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  bool written = false;
  if (out != INVALID_HANDLE_VALUE) {
    DWORD count = 0;
    written = WriteFile(out, file.data(), static_cast<DWORD>(file.size()), &count, nullptr) &&
              count == file.size();
    written = CloseHandle(out) && written;
  }
  text += written ? "\nThe report is in " + path + "."
                  : "\nThe report could not be written to " + path + ".";
  MessageBoxA(nullptr, text.c_str(), "OMRAFlash",
              MB_OK | (code == omra::kCheckFits ? MB_ICONINFORMATION : MB_ICONWARNING));
  return code;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR command_line,
                   int show_command) {
  if (command_line != nullptr && omra::AsksForVersion(command_line)) {
    ShowVersion();
    return 0;
  }
  if (command_line != nullptr && omra::HasCommandLineWord(command_line, "--check")) {
    return CheckDrives();
  }
  omra::Win32Platform win32(omra::RealWin32Api());
  omra::win32::Win32View view(instance, show_command);
  // The window names why it refuses to let the session end during an update.
  win32.span().SetWindow([&view] { return static_cast<omra::WinHandle>(view.Window()); });
  const int code = omra::RunProgram(win32.platform(), view, omra::BuiltInSlots());
  return view.WindowFailed() ? 1 : code;
}
