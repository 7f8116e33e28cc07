#pragma once
// The two questions that end in a restart of the machine.
#include "host/message_box.h"
#include "platform/restart.h"

namespace omra {

// After a verified flash: "Reboot this computer right now ?"; OK restarts the machine.
void PromptRestart(IAskOperator& operator_box, IRestart& restart);
// After the autorun value was switched: the machine must restart before the drive can be
// flashed; OK restarts it.
void PromptRestartForAutorun(IAskOperator& operator_box, IRestart& restart);

// Asks the system for a restart of the machine (on Linux the login manager, on Windows
// ExitWindowsEx). The privilege may be refused (95/98/Me have no tokens); the restart is asked
// for all the same, and a refused restart leaves the program running without a word.
void RequestRestart(IRestart& restart);

}  // namespace omra
