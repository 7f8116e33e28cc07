#pragma once
// The controls of the window as plain models. A view draws them; no logic lives in a view.
#include <cstddef>
#include <string>
#include <vector>

namespace omra {

enum class ControlId {
  kForm,  // the window itself: caption
  kGroupBox1,
  kSelDevice,
  kGroupBox2,
  kEdit1,
  kBitBtn1,
  kBitBtn2,
  kSpeedButton1,
  kBitBtn3,
  kListBox1,
  kStatusBar1,
  kProgressBar1,
};

inline constexpr std::size_t kControlCount = static_cast<std::size_t>(ControlId::kProgressBar1) + 1;

const char* ControlName(ControlId id);

struct TControl {
  bool Enabled = true;
  bool Visible = true;
};

struct TComboBox : TControl {
  std::vector<std::string> Items;
  int ItemIndex = -1;
  // The text of the selected item, empty when none is selected.
  std::string Text() const;
};

struct TEdit : TControl {
  std::string Text;
};

struct TButton : TControl {
  std::string Caption;
};

struct TListBox : TControl {
  std::vector<std::string> Items;
  int ItemIndex = -1;
};

struct TProgressBar : TControl {
  int Min = 0;
  int Max = 100;
  int Position = 0;
};

struct TStatusBar : TControl {
  std::string Panel0;
};

}  // namespace omra
