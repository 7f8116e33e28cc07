// The two questions that end in a restart of the machine.
#include "host/restart_prompts.h"

namespace omra {

void PromptRestart(IAskOperator& operator_box, IRestart& restart) {
  TMessageBox box;
  box.Text = "Reboot this computer right now ?";
  box.Caption = "Warning";
  box.Buttons = MbButtons::kOk;
  box.Icon = MbIcon::kWarning;
  box.SystemModal = true;
  // A box that could not be shown returns kIdNone, which, like any result other than OK, leaves
  // the machine running.
  if (operator_box.ShowMessageBox(box) == kIdOk) RequestRestart(restart);
}

void PromptRestartForAutorun(IAskOperator& operator_box, IRestart& restart) {
  TMessageBox box;
  box.Text =
      "The OS will be Rebooted.\n after restart finish, Don't forget to execute this update "
      "tool again!! ";
  box.Caption = "Warning";
  box.Buttons = MbButtons::kOkCancel;
  box.Icon = MbIcon::kWarning;
  box.SystemModal = true;
  // Cancel returns kIdCancel and skips the restart.
  if (operator_box.ShowMessageBox(box) == kIdOk) RequestRestart(restart);
}

void RequestRestart(IRestart& restart) {
  // The privilege is asked for before the reboot, and its result is not checked.
  restart.EnableShutdownPrivilege();
  restart.RequestReboot();
}

}  // namespace omra
