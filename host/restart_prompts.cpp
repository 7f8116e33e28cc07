// The two questions that end in a restart of the machine.
#include "app/form1.h"

namespace omra {

void TForm1::PromptRestart() {
  TMessageBox box;
  box.Text = "Reboot this computer right now ?";
  box.Caption = "Warning";
  box.Buttons = MbButtons::kOk;
  box.Icon = MbIcon::kWarning;
  box.SystemModal = true;
  if (view_.ShowMessageBox(box) == kIdOk) RestartWindows();
}

void TForm1::PromptRestartForAutorun() {
  TMessageBox box;
  box.Text =
      "The OS will be Rebooted.\n after restart finish, Don't forget to execute this update "
      "tool again!! ";
  box.Caption = "Warning";
  box.Buttons = MbButtons::kOkCancel;
  box.Icon = MbIcon::kWarning;
  box.SystemModal = true;
  if (view_.ShowMessageBox(box) == kIdOk) RestartWindows();
}

// The privilege may be refused (95/98/Me have no tokens); the restart is asked for all the same,
// and a refused restart leaves the program running without a word.
void TForm1::RestartWindows() {
  restart_.EnableShutdownPrivilege();
  restart_.RequestReboot();
}

}  // namespace omra
