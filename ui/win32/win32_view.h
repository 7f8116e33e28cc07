#pragma once
// The window on Windows, with nothing but the Win32 API and the common controls. TForm1 holds all
// state and logic; this view draws the model when told that a control changed, shows the model's
// message boxes with MessageBoxA and passes the operator's clicks, the first paint, each
// activation and close requests back to the model.
#include <windows.h>
// After <windows.h>, which it needs.
#include <commctrl.h>

#include <array>
#include <string>

#include "app/controls.h"
#include "app/program_view.h"

namespace omra::win32 {

// The window class of the main window, by which other programs find it.
inline constexpr char kMainWindowClass[] = "TForm1";

// Control identifiers (GetDlgCtrlID) of the window's controls, clear of IDOK and IDCANCEL,
// which the dialog manager sends for Enter and Escape.
inline constexpr int ControlDialogId(ControlId id) {
  return 100 + static_cast<int>(id);
}

// A message box for the operator, tried again for a while when it fails (a desktop still coming
// up); one that never shows is said on the standard error instead, caption and text. The box's
// answer (IDOK, IDCANCEL, ...), or 0 when it never showed.
int ShowBoxOrSay(const std::string& text, const std::string& caption, UINT flags);

class Win32View : public IProgramView {
 public:
  // `show_command`: how the window is first shown (the entry point's nCmdShow).
  Win32View(HINSTANCE instance, int show_command);
  ~Win32View() override;
  Win32View(const Win32View&) = delete;
  Win32View& operator=(const Win32View&) = delete;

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

  HWND Window() const { return window_; }
  // The main window could not be made: the program showed why and must not end as if it ran.
  bool WindowFailed() const { return window_failed_; }
  // A message box could not be shown (said on the standard error): the program must not end as
  // if it ran.
  bool BoxFailed() const { return box_failed_; }

 private:
  // ShowBoxOrSay, remembering a box that never showed.
  int ShownBox(const std::string& text, const std::string& caption, UINT flags);
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  // The window's font: the first of the faces the system has, at the largest size from the
  // design size down, that shows every line of the notice in full in `list`.
  HFONT FittingFont(HWND list) const;
  HWND MakeControl(ControlId id, const char* window_class, const char* text, DWORD style,
                   HWND parent);
  void OnCommand(int control, int notification);
  void DrawButton(const DRAWITEMSTRUCT& item);
  void DispatchOne(MSG& msg);
  void SyncAll();
  void SyncButton(ControlId id);
  void SyncList();
  void SyncProgressBar(HWND bar);
  int Px(int length) const;

  HINSTANCE instance_;
  int show_command_;
  std::string title_;
  TForm1* form_ = nullptr;
  HWND window_ = nullptr;
  HWND focus_ = nullptr;  // the control that had the keyboard when the window went inactive
  std::array<HWND, 12> controls_{};  // by ControlId
  HFONT font_ = nullptr;
  HIMAGELIST glyphs_open_ = nullptr;
  HIMAGELIST glyphs_start_ = nullptr;
  HIMAGELIST glyphs_exit_ = nullptr;
  double scale_ = 1.0;
  bool in_paint_ = false;
  // The pending WM_CLOSE is the program's own (CloseWindow), not the operator's.
  bool close_posted_ = false;
  bool quit_seen_ = false;
  bool window_failed_ = false;
  bool box_failed_ = false;
  // When the message queue was last asked for pending messages (GetTickCount).
  bool queue_asked_ = false;
  DWORD queue_tick_ = 0;
  // What the progress bar was last told: its range and the width its position filled.
  struct ShownBar {
    int min = 0;
    int max = -1;  // no range sent yet
    long long filled = -1;
  };
  ShownBar bar_;
};

}  // namespace omra::win32
