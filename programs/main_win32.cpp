// omraflash.exe: the program on the drives of this Windows machine, over ASPI on 95/98/Me and
// SCSI pass-through on the NT family, in its own window.
#include <windows.h>

#include "image/ofs_image.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_platform.h"
#include "programs/run_program.h"
#include "ui/win32/win32_view.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int show_command) {
  omra::Win32Platform win32(omra::RealWin32Api());
  omra::win32::Win32View view(instance, show_command);
  return omra::RunProgram(win32.platform(), view, omra::BuiltInSlots());
}
