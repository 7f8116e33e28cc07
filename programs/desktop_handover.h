#pragma once
// The window lives in a program of its own (the one that links the toolkit). The program the
// operator starts runs in the terminal and, when a display answers, hands over to it: a run in
// the terminal never loads the toolkit, and there is still one command to type.
namespace omra {

// Whether a desktop can be reached: DISPLAY or WAYLAND_DISPLAY is set and, for a display on this
// machine, its server is listening.
bool DesktopAvailable();

// Replaces this process with `program` (the window program) from the folder of this program's
// own file, or else from the installed helper folder, with the same arguments. Returns only
// when neither can be started; the caller then goes on in the terminal.
void HandOverToDesktop(const char* program, char** argv);

}  // namespace omra
