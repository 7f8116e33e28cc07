#pragma once
// What the window model asks of its view: dialogs, event processing, drawing.
#include <string>

#include "app/controls.h"
#include "host/message_box.h"

namespace omra {

class IFormView {
 public:
  virtual ~IFormView() = default;
  // A modal message box without an owner window; returns kIdOk, kIdCancel or kIdNone.
  virtual int ShowMessageBox(const TMessageBox& box) = 0;
  // The platform's simple message dialog: the text, OK, the application title as caption.
  virtual void ShowMessage(const std::string& text) = 0;
  // Lets the application process its pending window messages.
  virtual void ProcessMessages() = 0;
  // A control's state changed: draw it when the event loop next runs.
  virtual void ControlChanged(ControlId id) = 0;
  // Repaint a control now, also while the event loop is not running.
  virtual void RepaintNow(ControlId id) = 0;
  // Close the main window, which ends the event loop.
  virtual void CloseWindow() = 0;
  // The operator acted on the window: the word the operator's script writes for it ("start",
  // "exit", "eject", "statusbar-dblclick", "select:N"). Told before the action is carried out;
  // a recording keeps it so that a replay acts the same.
  virtual void OperatorActed(const std::string& /*action*/) {}
  // The operator asked the window itself to close (its close box, the system menu, Alt+F4), not
  // the program through CloseWindow; `allowed` says whether it closes (not while an update runs).
  virtual void CloseAskedByOperator(bool /*allowed*/) {}
};

}  // namespace omra
