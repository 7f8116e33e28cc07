// omraflash.exe: the program on the optical drives of this Windows machine, in its own window.
#include <windows.h>

#include "app/program/run_program.h"
#include "image/ofs_image.h"
#include "platform/win32/win32_platform.h"
#include "ui/win32/win32_view.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int show_command) {
  omra::Win32Platform platform;
  omra::win32::Win32View view(instance, show_command);
  return omra::RunProgram(platform.platform(), view, omra::BuiltInSlots());
}
