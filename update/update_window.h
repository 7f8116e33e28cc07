#pragma once
// What the update asks of the window it runs in: lines for the message list, the progress bar,
// pending events, questions, the controls it locks, and the two texts it reads (the image's
// identity and the drive picked in the list). The window implements it; a test can record it.
#include <string>

#include "host/message_box.h"

namespace omra {

class IUpdateWindow : public IAskOperator {
 public:
  // A line at the end of the message list, on screen at once.
  virtual void AddLine(const char* text) = 0;
  virtual void SetProgress(int position) = 0;
  virtual void SetProgressRange(int min, int max) = 0;
  virtual int ProgressMax() const = 0;
  // Draws the progress bar now, also while the event loop is not running.
  virtual void RepaintProgressNow() = 0;
  // Lets the window process its pending events (the update runs inside a handler).
  virtual void ProcessMessages() = 0;

  // The drive list: enabled or not, drawn now, emptied, and one more entry.
  virtual void EnableDriveList(bool enabled) = 0;
  virtual void RepaintDriveListNow() = 0;
  virtual void ClearDriveList() = 0;
  virtual void AddDriveToList(const std::string& entry) = 0;
  // The index of the entry picked in the drive list (-1 when none) and its text.
  virtual int SelectedItem() const = 0;
  virtual std::string SelectedItemText() const = 0;

  // The Start and Exit buttons together.
  virtual void EnableStartAndExit(bool enabled) = 0;
  // The identity string of the image in use as the window shows it.
  virtual std::string ImageIdentity() const = 0;
  virtual void ShowImageIdentity(const std::string& identity) = 0;
  // Ends the window (and with it the event loop).
  virtual void CloseWindow() = 0;
};

}  // namespace omra
