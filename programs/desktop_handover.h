#pragma once
// The window lives in a program of its own (the one that links the toolkit). The program the
// operator starts runs in the terminal and, when a display answers, hands over to it: a run in
// the terminal never loads the toolkit, and there is still one command to type.
#include <chrono>
#include <iosfwd>

namespace omra {

// Whether a desktop can be reached: DISPLAY or WAYLAND_DISPLAY is set and, for a display on this
// machine, its server is listening.
bool DesktopAvailable();

// Replaces this process with `program` (the window program) from the folder of this program's
// own file, or else from the installed helper folder, with the same arguments. Returns only
// when neither can be started; the caller then goes on in the terminal.
void HandOverToDesktop(const char* program, char** argv);

// Ends the window program with `code` once its work is done and its window is gone: what it
// printed is flushed, then the process exits without the run-down of the toolkit (its
// application object and its libraries' global state, freed piece by piece, cost a window run
// about 5 ms and serve nothing). Every file of ours is closed by then; the system closes the rest.
// A build with the address sanitizer returns instead, for the leak check at the normal exit.
int EndWindowProgram(int code);

// The window program's own look at an X display, just before the toolkit opens it: a display
// that is set and listening may still refuse this program (another user's server, `sudo` without
// its access cookie), and the toolkit then ends the program instead of saying so. The display is
// connected to for real and the connection is held for the life of the object: a server whose
// last client leaves starts afresh and refuses new clients meanwhile, so the toolkit's own
// connection must come while this one is still open. A display of another kind (Wayland, or a
// toolkit platform chosen in QT_QPA_PLATFORM) is left to the toolkit.
// How long the look at the display may wait for its server's greeting.
inline constexpr std::chrono::milliseconds kDisplayAnswerLimit{1500};

class X11DisplayHold {
 public:
  X11DisplayHold() = default;
  ~X11DisplayHold();
  X11DisplayHold(const X11DisplayHold&) = delete;
  X11DisplayHold& operator=(const X11DisplayHold&) = delete;

  // Whether the window can be opened. When it cannot, one line on `err` names the display, for
  // the program to go on in the terminal.
  bool Open(std::ostream& err, const char* program);

 private:
  void* library_ = nullptr;
  void* connection_ = nullptr;
  void (*disconnect_)(void*) = nullptr;
};

}  // namespace omra
