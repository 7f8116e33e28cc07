/*
 * Turns the form's state into console text. ControlChanged sorts each notification by control and
 * prints new list lines, redraws the progress bar, or reports changes to the caption, the status
 * panel and whether controls are enabled. A bar drawn in place on a terminal leaves the cursor on
 * its own line (bar_on_line_), so every other kind of output calls EndBarLine first. Message boxes
 * take their answer from the script first and then from input through AskBox. RunEventLoop paints,
 * activates and lists the drives, then runs either the scripted actions or the menu; most methods
 * do nothing until Attach has given them a form.
 */
#include "ui/console/console_view.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "app/form1.h"
#include "platform/standard_streams.h"

namespace omra {

namespace {

// Cells in the terminal bar: at 47% it draws 47 * 30 / 100 = 14 '#' and 16 '.'.
constexpr int kBarWidth = 30;
constexpr int kPlainProgressStep = 10;  // percent between lines when not on a terminal

// Drops every '&', so "&Start" prints as "Start".
std::string WithoutAccelerator(const std::string& caption) {
  std::string out;
  for (char c : caption) {
    if (c != '&') out += c;
  }
  return out;
}

// Strips space, tab, CR and LF from both ends; text made only of these becomes empty.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Each char goes through unsigned char, because passing a negative char to tolower is undefined.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Caption and text lines go through TerminalSafe; icon and buttons are printed as given, since
// callers pass fixed words.
void PrintBox(std::ostream& out, const std::string& caption, const std::string& text,
              const char* icon, const char* buttons) {
  out << "+-- " << TerminalSafe(caption) << " (" << icon << ") --\n";
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // A line break of the box's own text may be CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out << "| " << TerminalSafe(line) << '\n';
  }
  out << "+-- " << buttons << '\n';
}

}  // namespace

// Descriptor 1 is standard output and 0 is standard input.
ConsoleOptions DefaultConsoleOptions() {
  ConsoleOptions options;
  options.out_is_terminal = StandardStreamIsTerminal(1);
  options.in_is_terminal = StandardStreamIsTerminal(0);
  return options;
}

// One unknown entry per ControlId, indexed by the id's value in PrintControlState.
ConsoleView::ConsoleView(ConsoleOptions options)
    : options_(std::move(options)), enabled_(kControlCount) {}

std::ostream& ConsoleView::Out() {
  return options_.out != nullptr ? *options_.out : std::cout;
}
std::istream& ConsoleView::In() {
  return options_.in != nullptr ? *options_.in : std::cin;
}

// The terminal bar ends with '\r' and no newline, so the next line of other output would otherwise
// start on top of the bar.
void ConsoleView::EndBarLine() {
  if (bar_on_line_) {
    Out() << '\n';
    bar_on_line_ = false;
  }
}

// What the form already shows counts as printed, so only later changes are reported.
void ConsoleView::Attach(TForm1& form) {
  form_ = &form;
  printed_lines_ = form.ListBox1.Items.size();
  caption_ = form.Caption;
  panel_ = form.StatusBar1.Panel0;
}

// Prints only the items added since the last call: with 3 printed and 5 in the list, items 3 and 4
// are printed and printed_lines_ becomes 5.
void ConsoleView::PrintNewLines() {
  if (form_ == nullptr) return;
  const auto& items = form_->ListBox1.Items;
  if (printed_lines_ >= items.size()) return;
  EndBarLine();
  for (; printed_lines_ < items.size(); ++printed_lines_) Out() << items[printed_lines_] << '\n';
  Out().flush();
}

// Percent is (Position - Min) * 100 / (Max - Min), computed in 64 bits so the product cannot
// overflow. With Min 0, Max 200 and Position 50 it gives 25. An empty or inverted range gives 0,
// and out-of-range positions are clamped to 0..100.
void ConsoleView::DrawProgress() {
  if (form_ == nullptr) return;
  const TProgressBar& bar = form_->ProgressBar1;
  const std::int64_t span = static_cast<std::int64_t>(bar.Max) - bar.Min;
  std::int64_t percent = 0;
  if (span > 0) percent = (static_cast<std::int64_t>(bar.Position) - bar.Min) * 100 / span;
  percent = std::clamp<std::int64_t>(percent, 0, 100);
  const int pct = static_cast<int>(percent);
  // The design scan moves the bar 65,534 times: draw only what a reader can see change.
  if (pct == last_percent_) return;
  // last_percent_ starts at -1, so the first call always draws.
  last_percent_ = pct;
  if (options_.out_is_terminal) {
    const int filled = pct * kBarWidth / 100;
    Out() << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
          << std::string(static_cast<std::size_t>(kBarWidth - filled), '.') << "] " << pct << "%"
          << std::flush;
    bar_on_line_ = true;
    return;
  }
  // An empty bar tells nothing (a range just set, or a step that ends before its loop runs):
  // only the steps of a loop that moves it are printed.
  if (pct == 0) {
    // After a 0% reset, the next line needs at least 10%: 5% stays silent and 10% prints.
    printed_percent_ = 0;
    return;
  }
  // A line prints the first time, on a move of 10 points or more either way, or on reaching 100
  // when 100 was not the last printed: after 40, 47 is skipped, 50 prints, and 100 prints even
  // after 95.
  if (printed_percent_ < 0 || std::abs(pct - printed_percent_) >= kPlainProgressStep ||
      (pct == 100 && printed_percent_ != 100)) {
    printed_percent_ = pct;
    Out() << "Progress: " << pct << "%\n";
  }
}

// Only the drive list, Start and Exit are reported; every other id returns here.
void ConsoleView::PrintControlState(ControlId id) {
  if (form_ == nullptr) return;
  std::string name;
  switch (id) {
    case ControlId::kSelDevice:
      name = "Drive list";
      break;
    case ControlId::kBitBtn2:
      name = WithoutAccelerator(form_->BitBtn2.Caption);
      break;
    case ControlId::kBitBtn3:
      name = WithoutAccelerator(form_->BitBtn3.Caption);
      break;
    default:
      return;
  }
  const TControl* control = form_->Control(id);
  auto& known = enabled_[static_cast<std::size_t>(id)];
  // On first sight the state is only recorded, and a line is printed only if the control starts
  // disabled.
  if (!known.has_value()) {
    known = control->Enabled;
    if (control->Enabled) return;  // enabled is how every control starts
  } else if (*known == control->Enabled) {
    return;
  }
  known = control->Enabled;
  EndBarLine();
  Out() << "[" << name << (control->Enabled ? " enabled" : " disabled") << "]\n";
}

// The caption and the panel are compared with what was last printed, so notifications without a
// change print nothing.
void ConsoleView::ControlChanged(ControlId id) {
  if (form_ == nullptr) return;
  switch (id) {
    case ControlId::kListBox1:
      PrintNewLines();
      return;
    case ControlId::kProgressBar1:
      DrawProgress();
      return;
    case ControlId::kForm:
      if (form_->Caption != caption_) {
        caption_ = form_->Caption;
        EndBarLine();
        Out() << "== " << TerminalSafe(caption_) << " ==\n";
      }
      return;
    case ControlId::kStatusBar1:
      if (form_->StatusBar1.Panel0 != panel_) {
        panel_ = form_->StatusBar1.Panel0;
        EndBarLine();
        Out() << "Drive: " << TerminalSafe(panel_) << '\n';
      }
      return;
    default:
      PrintControlState(id);
      return;
  }
}

int ConsoleView::ShowMessageBox(const TMessageBox& box) {
  EndBarLine();
  // The note is asked for only when a provider is set and the box is the no-device one.
  if (box.Text == kNoDeviceText && options_.no_drive_note) {
    const std::string note = options_.no_drive_note();
    if (!note.empty()) Out() << TerminalSafe(note) << '\n';
  }
  const bool ok_cancel = box.Buttons == MbButtons::kOkCancel;
  PrintBox(Out(), box.Caption, box.Text, box.Icon == MbIcon::kError ? "error" : "warning",
           ok_cancel ? "[OK] [Cancel]" : "[OK]");
  int answer;
  // An empty optional from the script hands the answer to the keyboard.
  if (const std::optional<int> scripted = options_.script.NextAnswer(box.Buttons)) {
    answer = *scripted;
  } else {
    answer = AskBox(box);
  }
  // Any answer other than kIdCancel is echoed as OK.
  Out() << "> " << (answer == kIdCancel ? "Cancel" : "OK") << '\n';
  Out().flush();
  return answer;
}

// Asks again until it gets a valid answer, or returns the fallback at end of input.
int ConsoleView::AskBox(const TMessageBox& box) {
  const bool ok_cancel = box.Buttons == MbButtons::kOkCancel;
  // End of input is the box's safe default: Cancel where there is one.
  const int fallback = ok_cancel ? kIdCancel : kIdOk;
  std::string line;
  for (;;) {
    // The prompt is shown only when input is a terminal.
    if (options_.in_is_terminal) {
      Out() << (ok_cancel ? "[O]K / [C]ancel: " : "[O]K: ") << std::flush;
    }
    if (!std::getline(In(), line)) return fallback;
    // Typed at a terminal while the output goes elsewhere: the answer ends the prompt's line.
    if (options_.in_is_terminal && !options_.out_is_terminal) Out() << TerminalSafe(line) << '\n';
    // Case and surrounding whitespace are ignored, so " OK\r" reads as "ok".
    const std::string word = Lower(Trim(line));
    if (word == "o" || word == "ok") return kIdOk;
    if (ok_cancel && (word == "c" || word == "cancel")) return kIdCancel;
    // An empty line accepts a box that has only OK.
    if (!ok_cancel && word.empty()) return kIdOk;
    Out() << (ok_cancel ? "Please answer O (OK) or C (Cancel).\n" : "Please answer O (OK).\n");
  }
}

// Uses title_ as the caption and asks for no answer.
void ConsoleView::ShowMessage(const std::string& text) {
  EndBarLine();
  PrintBox(Out(), title_, text, "information", "[OK]");
  Out().flush();
}

void ConsoleView::ShowErrorBox(const std::string& text) {
  EndBarLine();
  PrintBox(Out(), title_, text, "error", "[OK]");
  // Modal like every other box: the program goes on (and ends) only once it is answered. The
  // script's answers are for the window's own boxes, so the keyboard answers this one.
  TMessageBox box;
  // With OK alone, every path through AskBox returns kIdOk, so its result is not needed.
  box.Buttons = MbButtons::kOk;
  AskBox(box);
  Out() << "> OK\n";
  Out().flush();
}

// A refused close leaves closed_ false, so the action and menu loops keep running.
void ConsoleView::CloseWindow() {
  if (form_ != nullptr && !form_->CanClose()) {
    EndBarLine();
    Out() << "The window cannot be closed while the update runs.\n";
    return;
  }
  closed_ = true;
}

void ConsoleView::PrintDrives() {
  if (form_ == nullptr) return;
  EndBarLine();
  const auto& items = form_->SelDevice.Items;
  Out() << "Drives:\n";
  if (items.empty()) Out() << "  (none)\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Identical drives differ only by where they are.
    std::string device;
    // A device name is shown only when the list index maps to a row.
    if (const auto row = form_->RowOfItem(static_cast<int>(i))) {
      device = form_->Atapi().DeviceName(*row);
    }
    Out() << "  " << i << ") " << TerminalSafe(items[i])
          << (device.empty() ? "" : "  [" + TerminalSafe(device) + "]")
          << (static_cast<int>(i) == form_->SelDevice.ItemIndex ? "  <- selected" : "") << '\n';
  }
}

// Returns false only without a form or for text ParseOperatorAction rejects; an action refused
// because its control is disabled still returns true.
bool ConsoleView::RunAction(const std::string& text) {
  if (form_ == nullptr) return false;
  EndBarLine();
  const std::optional<OperatorAction> action = ParseOperatorAction(text);
  if (!action) {
    Out() << "Unknown action: " << TerminalSafe(text) << '\n';
    return false;
  }
  switch (action->kind) {
    case OperatorAction::Kind::kStart:
      // Start and Exit behave like buttons and do nothing while disabled; eject and the status-bar
      // double-click run regardless.
      if (form_->BitBtn2.Enabled) {
        form_->BitBtn2Click();
      } else {
        Out() << "Start is not available now.\n";
      }
      break;
    case OperatorAction::Kind::kExit:
      if (form_->BitBtn3.Enabled) {
        form_->BitBtn3Click();
      } else {
        Out() << "Exit is not available now.\n";
      }
      break;
    case OperatorAction::Kind::kEject:
      form_->SpeedButton1Click();
      break;
    case OperatorAction::Kind::kStatusBarDblClick:
      form_->StatusBar1DblClick();
      break;
    case OperatorAction::Kind::kSelect: {
      auto& list = form_->SelDevice;
      // A missing row becomes -1 and is reported as no such drive.
      const int index = action->row.value_or(-1);
      if (!list.Enabled) {
        Out() << "The drive list is not available now.\n";
      } else if (index < 0 || index >= static_cast<int>(list.Items.size())) {
        Out() << "There is no drive " << TerminalSafe(action->row_text) << ".\n";
      } else {
        // ItemIndex is set before the notification, so listeners read the new pick.
        list.ItemIndex = index;
        // Through the window's own view, so that whatever wraps this one sees the pick too.
        form_->View().ControlChanged(ControlId::kSelDevice);
        form_->SelDeviceChange();
      }
      break;
    }
  }
  return true;
}

// started records whether Start was ever asked for while enabled, for the end-of-input message.
void ConsoleView::InteractiveLoop() {
  std::string line;
  bool started = false;
  while (!closed_) {
    Out() << "[l]ist drives, [0-9] pick a drive, [s]tart, [e]xit: " << std::flush;
    if (!std::getline(In(), line)) {
      Out() << '\n';
      if (!started) Out() << "End of input: no update was started.\n";
      Out().flush();
      // Closes through the form's view, the same route RunEventLoop uses, so a view wrapping this
      // one sees the close.
      form_->View().CloseWindow();
      break;
    }
    // Piped input is echoed so that the commands show in the transcript.
    if (!options_.in_is_terminal) Out() << TerminalSafe(line) << '\n';
    const std::string word = Lower(Trim(line));
    if (word.empty()) continue;
    if (word == "l" || word == "list") {
      PrintDrives();
    } else if (word == "s" || word == "start") {
      // Enabled is read before RunAction, because starting may disable the button.
      started = started || form_->BitBtn2.Enabled;
      RunAction("start");
    } else if (word == "e" || word == "exit" || word == "q" || word == "quit") {
      RunAction("exit");
    } else if (std::all_of(word.begin(), word.end(),
                           [](unsigned char c) { return std::isdigit(c); })) {
      // Any all-digit word becomes a selection, including several digits: "12" becomes
      // "select:12".
      RunAction("select:" + word);
    } else {
      // Other words go to the parser verbatim, so any action it knows also works from the menu.
      RunAction(word);
    }
    // Repaints after each command unless the window closed.
    if (form_ != nullptr && !closed_) form_->FormPaint();
  }
}

void ConsoleView::RunEventLoop() {
  if (form_ == nullptr) return;
  // Reset so that a close during the first paint can be detected.
  closed_ = false;
  form_->FormPaint();  // the first paint closes a window that declined at start-up
  if (closed_) return;
  form_->FormActivate();
  PrintDrives();
  if (options_.script.actions.has_value()) {
    for (const std::string& action : *options_.script.actions) {
      if (closed_) break;
      RunAction(action);
      if (!closed_) form_->FormPaint();
    }
  } else {
    // The menu reads standard input whether or not it is a terminal (a piped "s" starts).
    InteractiveLoop();
  }
  // When the actions run out (or there are none to run) the window closes, as a close the
  // operator asked for; the menu asks for it itself at the end of input.
  const bool menu = !options_.script.actions.has_value();
  // Only the scripted path closes here; the menu has already asked for a close on exit or at the
  // end of input.
  if (!menu && !closed_ && form_ != nullptr) form_->View().CloseWindow();
  EndBarLine();
  // closed_ is true after the loop whether or not the form allowed the close.
  closed_ = true;
}

}  // namespace omra
