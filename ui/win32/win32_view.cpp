#include "ui/win32/win32_view.h"

#include <commctrl.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/window_font.h"
#include "app/window_layout.h"
#include "ui/win32/resource_ids.h"

namespace omra::win32 {

namespace {

// Space between a button's glyph and its caption.
constexpr int kGlyphSpacing = 4;
constexpr COLORREF kGlyphTransparent = RGB(255, 0, 255);

std::size_t Index(ControlId id) {
  return static_cast<std::size_t>(id);
}

int Answer(int result) {
  if (result == IDOK) return kIdOk;
  if (result == IDCANCEL) return kIdCancel;
  return kIdNone;  // the box could not be shown
}

// A glyph strip (normal, disabled) as an image list of two masked pictures.
HIMAGELIST LoadGlyphs(HINSTANCE instance, int resource) {
  HBITMAP strip = static_cast<HBITMAP>(
      LoadImageA(instance, MAKEINTRESOURCEA(resource), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (strip == nullptr) return nullptr;
  HIMAGELIST list = ImageList_Create(kGlyphSize, kGlyphSize, ILC_COLOR24 | ILC_MASK, 2, 0);
  if (list != nullptr) ImageList_AddMasked(list, strip, kGlyphTransparent);
  DeleteObject(strip);
  return list;
}

// The window's font in `face`, `pixel_size` pixels high (the cell less its internal leading).
HFONT MakeFont(const char* face, int pixel_size) {
  return CreateFontA(-pixel_size, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, face);
}

bool SameFace(const std::string& a, const char* b) {
  return std::equal(a.begin(), a.end(), b, b + std::char_traits<char>::length(b),
                    [](char x, char y) {
                      return std::tolower(static_cast<unsigned char>(x)) ==
                             std::tolower(static_cast<unsigned char>(y));
                    });
}

int CALLBACK AddFamily(const LOGFONTA* font, const TEXTMETRICA* /*metrics*/, DWORD /*type*/,
                       LPARAM names) {
  reinterpret_cast<std::vector<std::string>*>(names)->emplace_back(font->lfFaceName);
  return 1;
}

// The faces of kFontFaces the system has, in their order; the first of them when it has none
// (the font mapper then gives a sans-serif face of its own).
std::vector<const char*> InstalledFaces(HDC dc) {
  std::vector<std::string> installed;
  LOGFONTA any{};
  any.lfCharSet = DEFAULT_CHARSET;  // every family once, an empty name: all of them
  EnumFontFamiliesExA(dc, &any, &AddFamily, reinterpret_cast<LPARAM>(&installed), 0);
  std::vector<const char*> present;
  for (const char* face : kFontFaces) {
    if (std::any_of(installed.begin(), installed.end(),
                    [face](const std::string& name) { return SameFace(name, face); })) {
      present.push_back(face);
    }
  }
  if (present.empty()) present.push_back(kFontFaces.front());
  return present;
}

// The widest of `lines` in `font`, as the screen draws them.
int WidestLine(HDC dc, HFONT font, const std::vector<std::string>& lines) {
  HGDIOBJ old = SelectObject(dc, font);
  int widest = 0;
  for (const std::string& line : lines) {
    SIZE size{};
    if (GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.size()), &size)) {
      widest = std::max(widest, static_cast<int>(size.cx));
    }
  }
  SelectObject(dc, old);
  return widest;
}

// The pixels of a line the list box shows when the notice comes up: its client area (the notice
// arrives first, on its own, before the list has a scroll bar), less the pixel the list box
// leaves before the text of each line. The window's own face fits the notice there, as the
// operators have always seen it; a later line, or the notice scrolled back beside the bar, may be
// clipped at the client area's right edge, as a list box does.
int ListTextWidth(HWND list) {
  constexpr int kLineIndent = 1;
  RECT client{};
  GetClientRect(list, &client);
  int width = client.right - client.left;
  if ((GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL) != 0) {
    width += GetSystemMetrics(SM_CXVSCROLL);
  }
  return width - kLineIndent;
}

// The status bar and the progress bar registered. InitCommonControlsEx is looked up, not
// imported: comctl32 has it from version 4.70 on, and Windows 95 and NT 4.0 with an older one
// would refuse to load the program at all. The older call registers both classes as well.
void InitControls() {
  using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  const HMODULE comctl = GetModuleHandleA("COMCTL32.DLL");
  const FARPROC proc = comctl != nullptr ? GetProcAddress(comctl, "InitCommonControlsEx") : nullptr;
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                      ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
  if (proc == nullptr || !reinterpret_cast<InitEx>(reinterpret_cast<void (*)()>(proc))(&controls)) {
    InitCommonControls();
  }
}

// The text on the standard error stream as well, when the program has one (started from a
// console with its output redirected, or under Wine): a box may be impossible to show.
void WriteStandardError(const std::string& text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  const std::string line = text + "\r\n";
  DWORD written = 0;
  WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string WindowText(HWND hwnd) {
  std::vector<char> text(static_cast<std::size_t>(GetWindowTextLengthA(hwnd)) + 1, '\0');
  GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()));
  return text.data();
}

// The 16-bit range message, which every progress bar understands, for every range the program
// uses (up to 0-65534); the 32-bit one, which the progress bar of Windows 95 and NT 4.0 (comctl32
// 4.00) ignores, only for a range beyond it.
void SetBarRange(HWND bar, int min, int max) {
  if (min >= 0 && max >= 0 && min <= 0xFFFF && max <= 0xFFFF) {
    SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(min, max));
  } else {
    SendMessageA(bar, PBM_SETRANGE32, static_cast<WPARAM>(min), max);
  }
}

}  // namespace

Win32View::Win32View(HINSTANCE instance, int show_command)
    : instance_(instance), show_command_(show_command) {
  InitControls();

  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &Win32View::WindowProc;
  window_class.hInstance = instance_;
  window_class.hIcon = LoadIconA(instance_, MAKEINTRESOURCEA(OMRA_IDI_APP));
  window_class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kMainWindowClass;
  RegisterClassExA(&window_class);

  // The layout is drawn at 96 dpi; a screen with larger text gets it scaled up.
  if (HDC screen = GetDC(nullptr)) {
    scale_ = std::max(1.0, GetDeviceCaps(screen, LOGPIXELSY) / static_cast<double>(kDesignDpi));
    ReleaseDC(nullptr, screen);
  }
  glyphs_open_ = LoadGlyphs(instance_, OMRA_IDB_GLYPH_OPEN);
  glyphs_start_ = LoadGlyphs(instance_, OMRA_IDB_GLYPH_START);
  glyphs_exit_ = LoadGlyphs(instance_, OMRA_IDB_GLYPH_EXIT);
}

Win32View::~Win32View() {
  Detach();
  for (HIMAGELIST list : {glyphs_open_, glyphs_start_, glyphs_exit_}) {
    if (list != nullptr) ImageList_Destroy(list);
  }
}

int Win32View::Px(int length) const {
  return ScaleLength(length, scale_);
}

// ---------------------------------------------------------------------------------------------
// Message boxes

int Win32View::ShowMessageBox(const TMessageBox& box) {
  UINT flags = box.Buttons == MbButtons::kOkCancel ? MB_OKCANCEL : MB_OK;
  flags |= box.Icon == MbIcon::kError ? MB_ICONERROR : MB_ICONWARNING;
  if (box.SystemModal) flags |= MB_SYSTEMMODAL;
  // The program's own boxes have no owner window.
  const int result = ShownBox(box.Text, box.Caption, flags);
  // A question nobody could see has no answer: the safe one is taken (no update), and the
  // program does not end as if it had run.
  if (result == 0) return box.Buttons == MbButtons::kOkCancel ? kIdCancel : kIdOk;
  return Answer(result);
}

int ShowBoxOrSay(const std::string& text, const std::string& caption, UINT flags) {
  // Where the desktop is still coming up (a program started with the session) a box can fail
  // for a moment: it is tried again for a few seconds before the program gives up on it.
  constexpr int kTries = 40;
  constexpr DWORD kPauseMs = 250;
  for (int attempt = 1;; ++attempt) {
    // Windows answers 0 for a box it could not show; Wine answers -1 (the dialog's failure).
    const int result = ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), flags);
    if (result > 0) return result;
    const DWORD error = GetLastError();
    if (attempt == kTries) {
      WriteStandardError(caption + ": a message box could not be shown (error " +
                         std::to_string(error) + "): " + text);
      return 0;
    }
    Sleep(kPauseMs);
  }
}

int Win32View::ShownBox(const std::string& text, const std::string& caption, UINT flags) {
  const int result = ShowBoxOrSay(text, caption, flags);
  if (result == 0) box_failed_ = true;
  return result;
}

void Win32View::ShowMessage(const std::string& text) {
  const std::string caption = title_.empty() ? kApplicationTitle : title_;
  ShownBox(text, caption, MB_OK | MB_TASKMODAL);
}

void Win32View::ShowErrorBox(const std::string& text) {
  const std::string caption = title_.empty() ? kApplicationTitle : title_;
  WriteStandardError(caption + ": " + text);
  ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void Win32View::SetApplicationTitle(const std::string& title) {
  title_ = title;
}

// ---------------------------------------------------------------------------------------------
// Messages

void Win32View::DispatchOne(MSG& msg) {
  // Tab, the accelerators (Alt+S, Alt+E) and the arrow keys, as in a dialog.
  if (window_ != nullptr && IsDialogMessageA(window_, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

void Win32View::ProcessMessages() {
  // Asked at every step of the long loops: 65,534 times in a design scan. The queue itself is a
  // question to the window server (under Wine about 0.1 ms, which made a scan last seconds), so
  // it is asked once per tick of the system clock; a message waits at most that tick (1 ms
  // under Wine, 10 to 16 ms on Windows) before it is taken. The kinds named are those every
  // Windows knows: 2000 and 9x refuse the whole question when it names one they do not
  // (QS_RAWINPUT).
  const DWORD tick = GetTickCount();
  if (queue_asked_ && tick == queue_tick_) return;
  queue_asked_ = true;
  queue_tick_ = tick;
  constexpr UINT kPending =
      QS_KEY | QS_MOUSE | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE;
  if (HIWORD(GetQueueStatus(kPending)) == 0) return;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Left for the event loop, which ends on it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    DispatchOne(msg);
  }
}

void Win32View::RunEventLoop() {
  if (form_ == nullptr || window_ == nullptr) return;
  ShowWindow(window_, show_command_);
  UpdateWindow(window_);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchOne(msg);
}

void Win32View::CloseWindow() {
  // As the close box does: the window decides in WM_CLOSE whether it may close now. Posted,
  // so that a close asked for from inside a paint or a click ends that first.
  if (window_ != nullptr && PostMessageA(window_, WM_CLOSE, 0, 0)) close_posted_ = true;
}

LRESULT CALLBACK Win32View::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* view = reinterpret_cast<Win32View*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (view == nullptr || view->window_ != hwnd) {
    return DefWindowProcA(hwnd, message, wparam, lparam);
  }
  return view->Handle(message, wparam, lparam);
}

LRESULT Win32View::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (lparam != 0) OnCommand(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (form_ != nullptr && header->hwndFrom == controls_[Index(ControlId::kStatusBar1)] &&
          header->code == static_cast<UINT>(NM_DBLCLK)) {
        form_->StatusBar1DblClick();
      }
      return 0;
    }
    case WM_DRAWITEM:
      DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window_, &paint);
      EndPaint(window_, &paint);
      if (form_ != nullptr && !in_paint_) {
        in_paint_ = true;
        form_->FormPaint();
        in_paint_ = false;
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        // The control that had the keyboard gets it back when the window is active again.
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window_, focus)) focus_ = focus;
        return 0;
      }
      // As in a dialog: the control that had the keyboard, else the first one that takes it.
      if (focus_ == nullptr || !IsWindow(focus_) || !IsWindowEnabled(focus_) ||
          !IsWindowVisible(focus_)) {
        focus_ = GetNextDlgTabItem(window_, nullptr, FALSE);
      }
      if (focus_ != nullptr) SetFocus(focus_);
      if (form_ != nullptr) form_->FormActivate();
      return 0;
    case WM_CLOSE: {
      // Refused while an update runs: a drive must not be left half-flashed.
      const bool allowed = form_ == nullptr || form_->CanClose();
      const bool asked_by_program = close_posted_;
      close_posted_ = false;
      if (form_ != nullptr && !asked_by_program) form_->View().CloseAskedByOperator(allowed);
      if (!allowed) return 0;
      DestroyWindow(window_);
      return 0;
    }
    case WM_QUERYENDSESSION:
      // A log-off or shutdown is refused as the close box is: a drive switched off while it
      // programs itself is lost. Afterwards the session ends as for any window.
      if (form_ != nullptr && !form_->CanClose()) return FALSE;
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      HWND window = window_;
      window_ = nullptr;  // gone: the model's later changes have nothing to draw on
      controls_.fill(nullptr);
      return DefWindowProcA(window, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefWindowProcA(window_, message, wparam, lparam);
}

void Win32View::OnCommand(int control, int notification) {
  if (form_ == nullptr) return;
  if (control == ControlDialogId(ControlId::kSelDevice)) {
    if (notification != CBN_SELCHANGE) return;
    const LRESULT index = SendMessageA(controls_[Index(ControlId::kSelDevice)], CB_GETCURSEL, 0, 0);
    form_->SelDevice.ItemIndex = index == CB_ERR ? -1 : static_cast<int>(index);
    form_->SelDeviceChange();
    ControlChanged(ControlId::kSelDevice);
    return;
  }
  if (notification != BN_CLICKED) return;
  if (control == ControlDialogId(ControlId::kBitBtn1)) {
    form_->BitBtn1Click();
  } else if (control == ControlDialogId(ControlId::kBitBtn2)) {
    form_->BitBtn2Click();
  } else if (control == ControlDialogId(ControlId::kBitBtn3)) {
    form_->BitBtn3Click();
  } else if (control == ControlDialogId(ControlId::kSpeedButton1)) {
    form_->SpeedButton1Click();
  }
}

// A bitmap button: the raised face, the glyph of its state and the caption beside it, the two
// centred together.
void Win32View::DrawButton(const DRAWITEMSTRUCT& item) {
  if (item.CtlType != ODT_BUTTON) return;
  HDC dc = item.hDC;
  RECT face = item.rcItem;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));

  HIMAGELIST glyphs = nullptr;
  if (item.hwndItem == controls_[Index(ControlId::kBitBtn1)]) glyphs = glyphs_open_;
  if (item.hwndItem == controls_[Index(ControlId::kBitBtn2)]) glyphs = glyphs_start_;
  if (item.hwndItem == controls_[Index(ControlId::kBitBtn3)]) glyphs = glyphs_exit_;

  const std::string caption = WindowText(item.hwndItem);
  HGDIOBJ old_font = SelectObject(dc, font_);
  RECT text{0, 0, 0, 0};
  DrawTextA(dc, caption.c_str(), -1, &text, DT_CALCRECT | DT_SINGLELINE);
  const int glyph = glyphs != nullptr ? kGlyphSize : 0;
  const int spacing = glyphs != nullptr && !caption.empty() ? kGlyphSpacing : 0;
  const int content = glyph + spacing + (text.right - text.left);
  const int shift = pressed ? 1 : 0;
  int x = face.left + (face.right - face.left - content) / 2 + shift;
  const int middle = (face.top + face.bottom) / 2 + shift;
  if (glyphs != nullptr) {
    ImageList_Draw(glyphs, disabled ? 1 : 0, dc, x, middle - kGlyphSize / 2, ILD_TRANSPARENT);
    x += glyph + spacing;
  }
  const int text_height = text.bottom - text.top;
  const int text_width = text.right - text.left;
  SetBkMode(dc, TRANSPARENT);
  if (disabled) {
    DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(caption.c_str()), 0, x,
               middle - text_height / 2, text_width, text_height, DST_PREFIXTEXT | DSS_DISABLED);
  } else {
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    RECT place{x, middle - text_height / 2, x + text_width, middle + text_height};
    DrawTextA(dc, caption.c_str(), -1, &place, DT_SINGLELINE);
  }
  SelectObject(dc, old_font);
  if ((item.itemState & ODS_FOCUS) != 0) {
    RECT focus = item.rcItem;
    InflateRect(&focus, -4, -4);
    DrawFocusRect(dc, &focus);
  }
}

// ---------------------------------------------------------------------------------------------
// The window and its controls

HWND Win32View::MakeControl(ControlId id, const char* window_class, const char* text, DWORD style,
                            HWND parent) {
  const auto g = LayoutOf(id);
  if (!g) return nullptr;
  // Controls inside a group box sit in the window itself, at the box's place plus their own:
  // a group box is a frame, not a parent that passes notifications on.
  int left = g->Left;
  int top = g->Top;
  if (parent == window_) {
    const TClientPosition p = ClientPositionOf(*g);
    left = p.Left;
    top = p.Top;
  }
  const DWORD ex_style =
      (id == ControlId::kEdit1 || id == ControlId::kListBox1) ? WS_EX_CLIENTEDGE : 0;
  HWND hwnd = CreateWindowExA(ex_style, window_class, text, WS_CHILD | style, Px(left), Px(top),
                              Px(g->Width), Px(g->Height), parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlDialogId(id))),
                              instance_, nullptr);
  controls_[Index(id)] = hwnd;
  return hwnd;
}

HFONT Win32View::FittingFont(HWND list) const {
  const int design = Px(kFontPixelHeight);
  HDC dc = list != nullptr ? CreateCompatibleDC(nullptr) : nullptr;
  if (dc == nullptr) return MakeFont(kFontFaces.front(), design);
  const std::vector<const char*> faces = InstalledFaces(dc);
  const std::vector<std::string> notice(kNoticeLines.begin(), kNoticeLines.end());
  const TFontChoice choice = ChooseWindowFont(faces.size(), design, Px(kMinFontPixelHeight),
                                              ListTextWidth(list), [&](std::size_t face, int size) {
                                                HFONT font = MakeFont(faces[face], size);
                                                const int widest = WidestLine(dc, font, notice);
                                                DeleteObject(font);
                                                return widest;
                                              });
  DeleteDC(dc);
  return MakeFont(faces[choice.Face], choice.PixelSize);
}

void Win32View::CreateControls() {
  const DWORD button = WS_TABSTOP | BS_OWNERDRAW;
  // Created in tab order (Tab follows the order of creation); a frame before what it frames.
  MakeControl(ControlId::kGroupBox1, "BUTTON", kGroupBox1Caption, WS_VISIBLE | BS_GROUPBOX,
              window_);
  HWND combo = MakeControl(ControlId::kSelDevice, "COMBOBOX", "",
                           WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, window_);
  MakeControl(ControlId::kGroupBox2, "BUTTON", kGroupBox2Caption, WS_VISIBLE | BS_GROUPBOX,
              window_);
  MakeControl(ControlId::kEdit1, "EDIT", "", WS_VISIBLE | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL,
              window_);
  MakeControl(ControlId::kBitBtn1, "BUTTON", "", button, window_);
  HWND list = MakeControl(ControlId::kListBox1, "LISTBOX", "",
                          WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, window_);
  MakeControl(ControlId::kBitBtn2, "BUTTON", "", WS_VISIBLE | button, window_);
  MakeControl(ControlId::kBitBtn3, "BUTTON", "", WS_VISIBLE | button, window_);
  MakeControl(ControlId::kSpeedButton1, "BUTTON", "", BS_OWNERDRAW, window_);
  HWND status = MakeControl(ControlId::kStatusBar1, STATUSCLASSNAMEA, "",
                            WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, window_);
  HWND bar =
      MakeControl(ControlId::kProgressBar1, PROGRESS_CLASSA, "", WS_VISIBLE | PBS_SMOOTH, status);

  // One font for the whole window, chosen once the list shows how wide its lines may be.
  font_ = FittingFont(list);
  for (HWND control : controls_) {
    if (control != nullptr) {
      SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
  }
  if (combo != nullptr) {
    // The items of its list have the item height.
    SendMessageA(combo, CB_SETITEMHEIGHT, 0, Px(kItemHeight));
    const int wanted = Px(LayoutOf(ControlId::kSelDevice)->Height);
    // Room for the dropped-down list below the box.
    SetWindowPos(combo, nullptr, 0, 0, Px(LayoutOf(ControlId::kSelDevice)->Width),
                 wanted + Px(kItemHeight) * 8 + 2, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The closed box is as high as the layout says. The box adds its frame to the height of its
    // selection field, and what it reports for that field need not be what it takes (Wine's
    // reports two pixels more): the field is set, the box measured and the field corrected by
    // what is missing, until the box has the height.
    LRESULT field = SendMessageA(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    for (int round = 0; field != CB_ERR && round < 3; ++round) {
      SendMessageA(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
      RECT closed{};
      GetWindowRect(combo, &closed);
      const int missing = wanted - static_cast<int>(closed.bottom - closed.top);
      if (missing == 0) break;
      field += missing;
    }
  }
  if (list != nullptr) SendMessageA(list, LB_SETITEMHEIGHT, 0, Px(kItemHeight));
  if (status != nullptr) {
    // Panel 0 is the only and therefore last panel: it reaches the right edge.
    int parts[] = {-1};
    SendMessageA(status, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
  }
  if (bar != nullptr) SetBarRange(bar, 0, 100);
}

void Win32View::Attach(TForm1& form) {
  Detach();
  form_ = &form;
  // Not WS_CLIPCHILDREN: the window paints the inside of the group boxes, which do not.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame{0, 0, Px(kClientWidth), Px(kClientHeight)};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  window_ = CreateWindowExA(0, kMainWindowClass, form.Caption.c_str(), style, kWindowLeft,
                            kWindowTop, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                            nullptr, instance_, this);
  if (window_ == nullptr) {
    // Shown by the program's standard error display; the program then ends with a failure.
    window_failed_ = true;
    throw std::runtime_error("The window cannot be created (error " +
                             std::to_string(GetLastError()) + ").");
  }
  CreateControls();
  SyncAll();
}

void Win32View::Detach() {
  form_ = nullptr;
  if (window_ != nullptr) {
    HWND window = window_;
    window_ = nullptr;  // the window's last messages no longer reach the model
    DestroyWindow(window);
  }
  controls_.fill(nullptr);
  focus_ = nullptr;
  bar_ = ShownBar{};
  if (font_ != nullptr) {
    DeleteObject(font_);
    font_ = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Drawing the model

void Win32View::SyncButton(ControlId id) {
  const TButton* model = nullptr;
  switch (id) {
    case ControlId::kBitBtn1:
      model = &form_->BitBtn1;
      break;
    case ControlId::kBitBtn2:
      model = &form_->BitBtn2;
      break;
    case ControlId::kBitBtn3:
      model = &form_->BitBtn3;
      break;
    case ControlId::kSpeedButton1:
      model = &form_->SpeedButton1;
      break;
    default:
      return;
  }
  HWND hwnd = controls_[Index(id)];
  if (hwnd == nullptr) return;
  if (WindowText(hwnd) != model->Caption) SetWindowTextA(hwnd, model->Caption.c_str());
  EnableWindow(hwnd, model->Enabled ? TRUE : FALSE);
  ShowWindow(hwnd, model->Visible ? SW_SHOWNA : SW_HIDE);
}

void Win32View::SyncList() {
  HWND list = controls_[Index(ControlId::kListBox1)];
  if (list == nullptr) return;
  const auto& lines = form_->ListBox1.Items;
  const auto count = static_cast<LRESULT>(lines.size());
  // Lines are only ever added.
  LRESULT shown = SendMessageA(list, LB_GETCOUNT, 0, 0);
  if (shown > count) {
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    shown = 0;
  }
  const bool added = shown < count;
  for (LRESULT i = shown; i < count; ++i) {
    SendMessageA(list, LB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(lines[static_cast<std::size_t>(i)].c_str()));
  }
  EnableWindow(list, form_->ListBox1.Enabled ? TRUE : FALSE);
  const int index = form_->ListBox1.ItemIndex;
  if (index >= 0 && index < count) {
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);  // also scrolls to it
  } else {
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    if (added) {
      // The newest line is kept in view.
      RECT client;
      GetClientRect(list, &client);
      const LRESULT visible = std::max<LRESULT>(1, (client.bottom - client.top) / Px(kItemHeight));
      SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(std::max<LRESULT>(0, count - visible)),
                   0);
    }
  }
}

void Win32View::ControlChanged(ControlId id) {
  if (form_ == nullptr || window_ == nullptr) return;
  HWND hwnd = id == ControlId::kForm ? window_ : controls_[Index(id)];
  if (hwnd == nullptr) return;
  switch (id) {
    case ControlId::kForm:
      SetWindowTextA(window_, form_->Caption.c_str());
      return;
    case ControlId::kGroupBox1:
      EnableWindow(hwnd, form_->GroupBox1.Enabled ? TRUE : FALSE);
      return;
    case ControlId::kGroupBox2:
      EnableWindow(hwnd, form_->GroupBox2.Enabled ? TRUE : FALSE);
      return;
    case ControlId::kSelDevice: {
      const TComboBox& model = form_->SelDevice;
      bool same = SendMessageA(hwnd, CB_GETCOUNT, 0, 0) == static_cast<LRESULT>(model.Items.size());
      for (std::size_t i = 0; same && i < model.Items.size(); ++i) {
        std::vector<char> text(
            static_cast<std::size_t>(SendMessageA(hwnd, CB_GETLBTEXTLEN, i, 0)) + 1, '\0');
        SendMessageA(hwnd, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        same = model.Items[i] == text.data();
      }
      if (!same) {
        SendMessageA(hwnd, CB_RESETCONTENT, 0, 0);
        for (const auto& item : model.Items) {
          SendMessageA(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        }
      }
      const int index = model.ItemIndex;
      const bool valid = index >= 0 && index < static_cast<int>(model.Items.size());
      SendMessageA(hwnd, CB_SETCURSEL, valid ? static_cast<WPARAM>(index) : static_cast<WPARAM>(-1),
                   0);
      EnableWindow(hwnd, model.Enabled ? TRUE : FALSE);
      return;
    }
    case ControlId::kEdit1:
      if (WindowText(hwnd) != form_->Edit1.Text) SetWindowTextA(hwnd, form_->Edit1.Text.c_str());
      EnableWindow(hwnd, form_->Edit1.Enabled ? TRUE : FALSE);
      return;
    case ControlId::kBitBtn1:
    case ControlId::kBitBtn2:
    case ControlId::kBitBtn3:
    case ControlId::kSpeedButton1:
      SyncButton(id);
      return;
    case ControlId::kListBox1:
      SyncList();
      return;
    case ControlId::kStatusBar1:
      SendMessageA(hwnd, SB_SETTEXTA, 0,
                   reinterpret_cast<LPARAM>(form_->StatusBar1.Panel0.c_str()));
      return;
    case ControlId::kProgressBar1:
      SyncProgressBar(hwnd);
      return;
  }
}

// Each position sent redraws the bar; a design scan moves it 65,534 times across a few hundred
// pixels. So a position goes out only when it changes what the bar shows: another range, another
// filled width, or either end.
void Win32View::SyncProgressBar(HWND bar) {
  const TProgressBar& model = form_->ProgressBar1;
  const int low = std::min(model.Min, model.Max);
  const int high = std::max(model.Min, model.Max);
  const int position = std::clamp(model.Position, low, high);
  if (model.Min != bar_.min || model.Max != bar_.max) {
    SetBarRange(bar, model.Min, model.Max);
    bar_ = ShownBar{model.Min, model.Max};
  }
  RECT client{};
  GetClientRect(bar, &client);
  const long long span = static_cast<long long>(high) - low;
  const long long filled =
      span > 0 ? (static_cast<long long>(position) - low) * client.right / span : 0;
  if (filled == bar_.filled && position != low && position != high) return;
  SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  bar_.filled = filled;
}

void Win32View::RepaintNow(ControlId id) {
  ControlChanged(id);
  if (window_ == nullptr) return;
  HWND hwnd = id == ControlId::kForm ? window_ : controls_[Index(id)];
  if (hwnd != nullptr) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void Win32View::SyncAll() {
  for (ControlId id : {ControlId::kForm, ControlId::kGroupBox1, ControlId::kSelDevice,
                       ControlId::kGroupBox2, ControlId::kEdit1, ControlId::kBitBtn1,
                       ControlId::kBitBtn2, ControlId::kSpeedButton1, ControlId::kBitBtn3,
                       ControlId::kListBox1, ControlId::kStatusBar1, ControlId::kProgressBar1}) {
    ControlChanged(id);
  }
}

}  // namespace omra::win32
