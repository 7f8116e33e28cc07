#pragma once
// What the program needs of a view beyond the window's own requests: it is attached to the one
// window, runs the event loop and shows an error that escaped it.
#include <string>

#include "app/form_view.h"

namespace omra {

class TForm1;

class IProgramView : public IFormView {
 public:
  // The application title: the task-bar text and the caption of the platform's own dialogs.
  virtual void SetApplicationTitle(const std::string& title) = 0;
  // The window exists (its FormCreate has not run yet).
  virtual void Attach(TForm1& form) = 0;
  // The window is about to go away; the view must not touch it any more.
  virtual void Detach() = 0;
  // Shows the window and runs until it has closed: the first paint calls FormPaint, each
  // activation FormActivate. A close request is refused while the form's CanClose() is false.
  virtual void RunEventLoop() = 0;
  // The standard error display: a box captioned with the application title, the text, the
  // error icon and one OK button.
  virtual void ShowErrorBox(const std::string& text) = 0;
};

}  // namespace omra
