// omraflash.exe: the program on the drives of this Windows machine, over ASPI on 95/98/Me and
// SCSI pass-through on the NT family. Until the native window exists it runs in a console
// window, with the boxes answered at the keyboard.
#include "programs/run_program.h"
#include "image/ofs_image.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_platform.h"
#include "ui/console/console_view.h"

int main() {
  omra::Win32Platform win32(omra::RealWin32Api());
  omra::ConsoleView view(omra::DefaultConsoleOptions());
  return omra::RunProgram(win32.platform(), view, omra::BuiltInSlots());
}
