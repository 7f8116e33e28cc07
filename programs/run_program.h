#pragma once
// The entry point's logic, shared by every executable: the single-instance guard, the drive
// access object, the window and its event loop.
#include "app/program_view.h"
#include "image/ofs_image.h"
#include "platform/platform.h"

namespace omra {

// Runs the program on the given platform and view with the given image slots. Always returns
// the exit code 0: a second instance ends at once, and an error that escapes the event loop is
// shown once and then the program ends normally.
int RunProgram(const Platform& platform, IProgramView& view, const TImageSlots& images);

}  // namespace omra
