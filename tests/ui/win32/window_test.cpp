// The Win32 window as Wine or Windows draws it, in this program's own process: the font the
// window chose shows every line of the notice in full in the message list.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>  // after windows.h

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/form1.h"
#include "app/window_layout.h"
#include "atapi/tatapi.h"
#include "image/ofs_builder.h"
#include "sim/virtual_machine.h"
#include "ui/win32/win32_view.h"

namespace omra::win32 {
namespace {

// The window on a machine without drives, made but not started (no boxes are shown). The
// machine outlives the window and the model that use it.
struct WindowRig {
  WindowRig() {
    Platform p = machine.platform();
    atapi = std::make_unique<TAtapi>(p.system, p.aspi, p.nt);
    TImageSlots slots{};
    slots.Slot1 = image.data();
    form = std::make_unique<TForm1>(
        TFormServices{*atapi, view, p.system, p.registry, p.restart, p.span, slots});
    view.Attach(*form);
  }
  ~WindowRig() { view.Detach(); }
  WindowRig(const WindowRig&) = delete;
  WindowRig& operator=(const WindowRig&) = delete;

  HWND Control(ControlId id) const { return GetDlgItem(view.Window(), ControlDialogId(id)); }

  ByteVector image = BuildDemoImage();
  sim::VirtualMachine machine;
  std::unique_ptr<TAtapi> atapi;
  Win32View view{GetModuleHandleA(nullptr), SW_SHOWNOACTIVATE};
  std::unique_ptr<TForm1> form;
};

// A 32-bit picture, top row first, filled with the window colour.
class Picture {
 public:
  Picture(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<const DWORD*>(bits);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, GetSysColorBrush(COLOR_WINDOW));
    GdiFlush();
    background_ = Pixel(0, 0);
  }
  ~Picture() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  HDC Dc() const { return dc_; }

  // The first and last columns with anything but the background in rows [top, bottom); -1, -1
  // when there are none.
  std::pair<int, int> Ink(int top, int bottom) {
    GdiFlush();
    int first = -1;
    int last = -1;
    for (int y = std::max(top, 0); y < std::min(bottom, height_); ++y) {
      for (int x = 0; x < width_; ++x) {
        if (Pixel(x, y) == background_) continue;
        if (first < 0 || x < first) first = x;
        last = std::max(last, x);
      }
    }
    return {first, last};
  }

 private:
  DWORD Pixel(int x, int y) const {
    return bits_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(x)] &
           0xFFFFFFU;
  }

  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  const DWORD* bits_ = nullptr;
  DWORD background_ = 0;
};

double ScreenScale() {
  HDC screen = GetDC(nullptr);
  const double scale = std::max(1.0, GetDeviceCaps(screen, LOGPIXELSY) / double{kDesignDpi});
  ReleaseDC(nullptr, screen);
  return scale;
}

// The closed drive list is as high as the layout says, and its list still drops down below it.
TEST(Win32Window, ClosedDriveListHasTheLayoutsHeight) {
  WindowRig rig;
  HWND combo = rig.Control(ControlId::kSelDevice);
  ASSERT_NE(combo, nullptr);
  const double scale = ScreenScale();
  RECT closed{};
  ASSERT_TRUE(GetWindowRect(combo, &closed));
  EXPECT_EQ(closed.bottom - closed.top,
            ScaleLength(LayoutOf(ControlId::kSelDevice)->Height, scale));
  RECT dropped{};  // what it answers differs (Windows: TRUE, Wine: CB_OKAY); the rectangle counts
  SendMessageA(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  EXPECT_GT(dropped.bottom - dropped.top,
            closed.bottom - closed.top + ScaleLength(kItemHeight, scale))
      << "no room for the dropped-down list";
}

// The range messages the progress bar got, in order.
std::vector<UINT> g_range_messages;
WNDPROC g_bar_proc = nullptr;

LRESULT CALLBACK RecordingBarProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == PBM_SETRANGE || message == PBM_SETRANGE32) g_range_messages.push_back(message);
  return CallWindowProcA(g_bar_proc, hwnd, message, wparam, lparam);
}

// The progress bar of Windows 95 and NT 4.0 knows only the 16-bit range message: every range the
// program uses (up to the design scan's 0-65534) goes out in it, and the bar takes it whole.
TEST(Win32ProgressBar, RangesUpTo65535GoOutInTheMessageEveryBarKnows) {
  WindowRig rig;
  // The bar sits in the status bar.
  HWND bar = GetDlgItem(rig.Control(ControlId::kStatusBar1),
                        ControlDialogId(ControlId::kProgressBar1));
  ASSERT_NE(bar, nullptr);
  g_bar_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingBarProc)));
  const struct {
    int max;
    UINT message;
  } cases[] = {{65534, PBM_SETRANGE}, {31072, PBM_SETRANGE}, {100, PBM_SETRANGE},
               {70000, PBM_SETRANGE32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max);
    g_range_messages.clear();
    rig.form->ProgressBar1.Min = 0;
    rig.form->ProgressBar1.Max = c.max;
    rig.view.ControlChanged(ControlId::kProgressBar1);
    EXPECT_EQ(g_range_messages, std::vector<UINT>{c.message});
    PBRANGE range{};
    SendMessageA(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, c.max);
  }
  SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_bar_proc));
}

// The notice as it comes up, on its own in the list: every line drawn in full, in the window's own
// face at its own size where that face is installed (Windows; Wine with its own fonts).
TEST(Win32MessageList, TheNoticeIsDrawnInFullWhenItComesUp) {
  WindowRig rig;
  HWND list = rig.Control(ControlId::kListBox1);
  ASSERT_NE(list, nullptr);
  auto& lines = rig.form->ListBox1.Items;
  lines.assign(kNoticeLines.begin(), kNoticeLines.end());
  rig.view.ControlChanged(ControlId::kListBox1);
  ShowWindow(rig.view.Window(), SW_SHOWNOACTIVATE);
  ASSERT_EQ(GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL, 0) << "no scroll bar yet";

  auto* font = reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTA chosen{};
  ASSERT_NE(GetObjectA(font, sizeof chosen, &chosen), 0);
  RecordProperty("face", chosen.lfFaceName);
  RecordProperty("pixel_height", -chosen.lfHeight);
  // Not shrunk beyond reading either.
  HDC screen = GetDC(nullptr);
  const double scale = std::max(1.0, GetDeviceCaps(screen, LOGPIXELSY) / double{kDesignDpi});
  ReleaseDC(nullptr, screen);
  EXPECT_GE(-chosen.lfHeight, ScaleLength(kMinFontPixelHeight, scale));
  EXPECT_LE(-chosen.lfHeight, ScaleLength(kFontPixelHeight, scale));
  if (scale == 1.0) {
    // Where the window was designed (96 dpi) its own face is the one that shows the notice.
    EXPECT_STREQ(chosen.lfFaceName, kFontFaces[0]);
    EXPECT_EQ(-chosen.lfHeight, kFontPixelHeight);
  }

  // The list as it draws itself, and each line drawn alone with nothing to clip it: the list
  // shows a line in full when its ink ends where the line's own does, moved by where the list
  // starts a line.
  RECT client{};
  GetClientRect(list, &client);
  Picture shown(client.right, client.bottom);
  SendMessageA(list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(shown.Dc()),
               PRF_CLIENT | PRF_ERASEBKGND);
  for (std::size_t row = 0; row < kNoticeLines.size(); ++row) {
    const std::string line = kNoticeLines[row];
    SCOPED_TRACE(line);
    RECT item{};
    ASSERT_NE(SendMessageA(list, LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&item)), LB_ERR);
    const int height = item.bottom - item.top;
    Picture alone(4 * client.right, height);
    HGDIOBJ old = SelectObject(alone.Dc(), font);
    SetTextColor(alone.Dc(), GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(alone.Dc(), TRANSPARENT);
    TextOutA(alone.Dc(), 0, 0, line.c_str(), static_cast<int>(line.size()));
    SIZE extent{};
    GetTextExtentPoint32A(alone.Dc(), line.c_str(), static_cast<int>(line.size()), &extent);
    SelectObject(alone.Dc(), old);

    const auto [own_first, own_last] = alone.Ink(0, height);
    const auto [first, last] = shown.Ink(item.top, item.bottom);
    ASSERT_GE(own_first, 0);
    ASSERT_GE(first, 0) << "the line is not drawn";
    const int indent = first - own_first;  // where the list starts the line's text
    EXPECT_GE(indent, 0);
    EXPECT_EQ(last, own_last + indent)
        << "cut at " << last << " of " << own_last + indent << ", list " << client.right;
    // The whole advance of the line, trailing spaces included, lies inside the list.
    EXPECT_LE(indent + extent.cx, client.right);
  }
}

}  // namespace
}  // namespace omra::win32
