#pragma once
// What the two programs need to choose and run the desktop view.
#include <cstdint>
#include <memory>

#include "app/operator_script.h"
#include "app/program_view.h"

class QApplication;

namespace omra::qt {

// Pace of the simulated pauses in the desktop view when none is asked for: fast, but slow enough
// to watch the progress.
inline constexpr double kDesktopPace = 20.0;

// The toolkit's application object, kept by the program's main: the view ends with the run (its
// window closed), the application object only with the program, whose end may skip its
// run-down (see EndWindowProgram).
class DesktopApplication {
 public:
  DesktopApplication();
  ~DesktopApplication();
  DesktopApplication(const DesktopApplication&) = delete;
  DesktopApplication& operator=(const DesktopApplication&) = delete;

 private:
  friend std::unique_ptr<IProgramView> MakeDesktopView(DesktopApplication&, int&, char**,
                                                       const OperatorScript&);
  std::unique_ptr<QApplication> app_;
};

// The desktop view with the scripted operator (a scenario's), on `application` (made the first
// time).
std::unique_ptr<IProgramView> MakeDesktopView(DesktopApplication& application, int& argc,
                                              char** argv, const OperatorScript& script);

// A simulated pause of `ms` lived through in real time at `pace` (1 = real time, 10 = ten times
// faster; 0 or less: at once). The window keeps drawing and answering meanwhile.
void PaceVirtualPause(std::uint32_t ms, double pace);

}  // namespace omra::qt
