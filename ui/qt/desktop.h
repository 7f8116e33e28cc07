#pragma once
// What the two programs need to choose and run the desktop view.
#include <cstdint>
#include <memory>

#include "app/operator_script.h"
#include "app/program_view.h"

namespace omra::qt {

// Pace of the simulated pauses in the desktop view when none is asked for: fast, but slow enough
// to watch the progress.
inline constexpr double kDesktopPace = 20.0;

// Whether a desktop can be reached: DISPLAY or WAYLAND_DISPLAY is set and, for a display on this
// machine, its server is listening.
bool DesktopAvailable();

// The desktop view, owning the application object, with the scripted operator (a scenario's).
std::unique_ptr<IProgramView> MakeDesktopView(int& argc, char** argv, const OperatorScript& script);

// A simulated pause of `ms` lived through in real time at `pace` (1 = real time, 10 = ten times
// faster; 0 or less: at once). The window keeps drawing and answering meanwhile.
void PaceVirtualPause(std::uint32_t ms, double pace);

}  // namespace omra::qt
