#pragma once
// The window on a Linux desktop with Qt 6 Widgets. TForm1 holds all state and logic; this view
// draws the model when told that a control changed, shows the model's message boxes and passes
// the operator's clicks, the first paint, each activation and close requests back to the model.
//
// A QApplication must exist before Attach (MakeApplication makes one as the window wants it).
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/operator_script.h"
#include "app/program_view.h"

class QApplication;

namespace omra::qt {

class FormWindow;

struct QtViewOptions {
  // The scripted operator. Its answers are given without showing the boxes; when they run out,
  // the boxes are shown to the operator. Its actions run one after another once the window is
  // shown; the window stays open afterwards.
  OperatorScript script;
  // Answers a shown box in place of the operator (a real modal box would block a test): it
  // must press one of the box's buttons (click, Enter or Escape); a box left unpressed reads
  // as a box that could not be shown.
  std::function<void(QMessageBox&)> box_answerer;
};

// The result of a box as the platform gives it: kIdOk, kIdCancel, or kIdNone when no button
// was pressed.
int BoxResult(const QMessageBox& box);

// Builds the Qt box for one of the model's message boxes: no parent, the model's caption, text,
// buttons and icon; a system-modal box stays on top of every window.
std::unique_ptr<QMessageBox> MakeMessageBox(const TMessageBox& box);

class QtView : public IProgramView {
 public:
  explicit QtView(QtViewOptions options = {});
  ~QtView() override;
  QtView(const QtView&) = delete;
  QtView& operator=(const QtView&) = delete;

  // The application object as the window wants it (its classic style, the program's icon).
  static std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv);

  // IFormView
  int ShowMessageBox(const TMessageBox& box) override;
  void ShowMessage(const std::string& text) override;
  void ProcessMessages() override;
  void ControlChanged(ControlId id) override;
  void RepaintNow(ControlId id) override;
  void CloseWindow() override;

  // IProgramView
  void SetApplicationTitle(const std::string& title) override;
  void Attach(TForm1& form) override;
  void Detach() override;
  void RunEventLoop() override;
  void ShowErrorBox(const std::string& text) override;

  // The window; null before Attach and after Detach.
  FormWindow* Window() const { return window_.get(); }
  // The window has closed (accepted its close request).
  bool Closed() const { return closed_; }
  // Runs one operator action through the window's widgets; false when it is not known.
  bool RunAction(const std::string& action);
  void SetBoxAnswerer(std::function<void(QMessageBox&)> answerer) {
    options_.box_answerer = std::move(answerer);
  }

  // --- called by the window's widgets ---
  void OnPaint();
  void OnActivate();
  // Whether the window may close now; a close that is allowed ends the event loop.
  bool OnCloseRequest();
  void OnSelDeviceActivated(int index);
  void OnStatusBarDoubleClick();

 private:
  int ShowBox(QMessageBox& box);
  void SyncAll();
  void SyncButton(ControlId id);
  void SyncList();
  // Draws the list now, only the lines that changed when lines were only added.
  void RepaintList();
  void SyncProgress();
  void RunNextAction();

  QtViewOptions options_;
  std::string title_;
  TForm1* form_ = nullptr;
  std::unique_ptr<FormWindow> window_;
  QEventLoop* loop_ = nullptr;
  bool closed_ = false;
  bool in_paint_ = false;
  bool close_queued_ = false;
  // The close under way is the program's own (CloseWindow), not the operator's.
  bool closing_by_program_ = false;
  std::size_t next_action_ = 0;
  // When the toolkit last processed pending events for ProcessMessages.
  QElapsedTimer events_asked_;
  static constexpr qint64 kEventIntervalMs = 5;
};

}  // namespace omra::qt
