#pragma once
// The window on a text console: message-list lines as they are added, a progress bar, captions,
// the status panel, message boxes with their answers and the operator's actions.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/operator_script.h"
#include "app/program_view.h"
// Drive, image and piped text is printed through TerminalSafe, 8-bit letters kept.
#include "platform/terminal_safe.h"

namespace omra {

struct ConsoleOptions {
  std::ostream* out = nullptr;  // standard output when null
  std::istream* in = nullptr;   // standard input when null
  // Whether `out` / `in` are terminals: the bar redraws in place, boxes and the menu prompt.
  bool out_is_terminal = false;
  bool in_is_terminal = false;
  // The scripted operator. When its answers run out, the keyboard answers. When actions are
  // given, they run in order and the window closes after the last; when not, the menu reads
  // standard input (a terminal or not) until exit or its end.
  OperatorScript script;
  // A line said before "Can't find the device to upgrade !!" when it is not empty: why drives
  // that exist were not listed (the window itself skips them silently).
  std::function<std::string()> no_drive_note;
};

// Reads the terminal flags of standard input and output.
ConsoleOptions DefaultConsoleOptions();

class ConsoleView : public IProgramView {
 public:
  explicit ConsoleView(ConsoleOptions options);

  // IFormView
  int ShowMessageBox(const TMessageBox& box) override;
  void ShowMessage(const std::string& text) override;
  void ProcessMessages() override {}
  void ControlChanged(ControlId id) override;
  void RepaintNow(ControlId id) override { ControlChanged(id); }
  void CloseWindow() override;

  // IProgramView
  void SetApplicationTitle(const std::string& title) override { title_ = title; }
  void Attach(TForm1& form) override;
  void Detach() override { form_ = nullptr; }
  void RunEventLoop() override;
  void ShowErrorBox(const std::string& text) override;

  bool Closed() const { return closed_; }

  // Runs one operator action; false when the action is not known.
  bool RunAction(const std::string& action);

 private:
  std::ostream& Out();
  std::istream& In();
  void EndBarLine();
  void PrintNewLines();
  void DrawProgress();
  void PrintControlState(ControlId id);
  int AskBox(const TMessageBox& box);
  void InteractiveLoop();
  void PrintDrives();

  ConsoleOptions options_;
  std::string title_;
  TForm1* form_ = nullptr;
  bool closed_ = false;
  bool bar_on_line_ = false;
  std::size_t printed_lines_ = 0;
  std::string caption_;
  std::string panel_;
  int last_percent_ = -1;
  int printed_percent_ = -1;
  int bar_min_ = 0;
  int bar_max_ = 100;
  std::vector<std::optional<bool>> enabled_;
};

}  // namespace omra
