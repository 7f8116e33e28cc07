#pragma once
// The window's layout at 96 dots per inch, read by every desktop view: where each control sits,
// what its frame says, and the order in which Tab visits the controls. A view scales these
// lengths with the screen's DPI; the table itself never changes.
#include <array>
#include <optional>

#include "app/controls.h"

namespace omra {

struct TControlGeometry {
  ControlId Id;
  ControlId Parent;  // kForm: the window's client area
  int Left;
  int Top;
  int Width;
  int Height;
};

// Client area of the window.
inline constexpr int kClientWidth = 298;
inline constexpr int kClientHeight = 315;
// Where the window opens on the screen (not scaled: a screen position).
inline constexpr int kWindowLeft = 410;
inline constexpr int kWindowTop = 229;
inline constexpr int kDesignDpi = 96;
// "MS Sans Serif" 8 pt at 96 dpi (a font height of -11).
inline constexpr int kFontPixelHeight = 11;
// Faces for the window's font: the one it was designed for first, then faces of about its width
// for a system that draws that one wider or lacks it (see ChooseWindowFont). A system with none
// of them gets its toolkit's own sans-serif face.
inline constexpr std::array<const char*, 8> kFontFaces{{
    "MS Sans Serif",
    "Microsoft Sans Serif",
    "Tahoma",
    "Liberation Sans",
    "Arimo",
    "Arial",
    "DejaVu Sans",
    "Noto Sans",
}};
// Below this the notice would no longer be comfortable to read.
inline constexpr int kMinFontPixelHeight = 9;
inline constexpr int kItemHeight = 13;
inline constexpr int kGlyphSize = 16;
inline constexpr int kIconSize = 32;

// The frames' captions; the buttons' captions are the model's (TForm1).
inline constexpr char kGroupBox1Caption[] = "Select Source : ";
inline constexpr char kGroupBox2Caption[] = "Select File : ";

// Parents come before their children, and controls that share a parent come in the order in
// which they overlap from bottom to top.
inline constexpr std::array<TControlGeometry, 11> kLayout{{
    {ControlId::kGroupBox1, ControlId::kForm, 4, -1, 293, 65},
    {ControlId::kSelDevice, ControlId::kGroupBox1, 30, 25, 227, 21},
    {ControlId::kGroupBox2, ControlId::kForm, 4, 71, 293, 50},
    {ControlId::kEdit1, ControlId::kGroupBox2, 31, 16, 226, 21},
    {ControlId::kBitBtn1, ControlId::kGroupBox2, 190, 16, 75, 25},
    {ControlId::kBitBtn2, ControlId::kForm, 49, 128, 75, 25},
    {ControlId::kSpeedButton1, ControlId::kForm, 137, 128, 23, 22},
    {ControlId::kBitBtn3, ControlId::kForm, 185, 128, 75, 25},
    {ControlId::kListBox1, ControlId::kForm, 0, 160, 298, 136},
    {ControlId::kStatusBar1, ControlId::kForm, 0, 296, 298, 19},
    {ControlId::kProgressBar1, ControlId::kStatusBar1, 169, 2, 128, 17},
}};

// The controls Tab visits, in order: the drive list, the identity field, the (hidden) Open
// button, the message list, Start, Exit. Hidden and disabled controls are passed over.
inline constexpr std::array<ControlId, 6> kTabOrder{{
    ControlId::kSelDevice,
    ControlId::kEdit1,
    ControlId::kBitBtn1,
    ControlId::kListBox1,
    ControlId::kBitBtn2,
    ControlId::kBitBtn3,
}};

inline constexpr std::optional<TControlGeometry> LayoutOf(ControlId id) {
  for (const TControlGeometry& g : kLayout) {
    if (g.Id == id) return g;
  }
  return std::nullopt;
}

// Where a control sits in the window's client area: its own position plus that of every parent
// up to the window.
struct TClientPosition {
  int Left;
  int Top;
};
inline constexpr TClientPosition ClientPositionOf(const TControlGeometry& g) {
  TClientPosition p{g.Left, g.Top};
  for (auto parent = LayoutOf(g.Parent); parent; parent = LayoutOf(parent->Parent)) {
    p.Left += parent->Left;
    p.Top += parent->Top;
  }
  return p;
}

// One length of the table at the screen's scale, rounded to the nearest pixel.
inline constexpr int ScaleLength(int length, double scale) {
  const double scaled = length * scale;
  return static_cast<int>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}

}  // namespace omra
