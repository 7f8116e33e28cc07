#pragma once
// The controls of the window as plain models. A view draws them; no logic lives in a view.
#include <cstddef>
#include <string>
#include <vector>

namespace omra {

// The controls keep the names the window was designed with; each one's role beside it.
enum class ControlId {
  kForm,          // the window itself: caption
  kGroupBox1,     // the frame "Select Source : " around the drive list
  kSelDevice,     // the drive list: the drive to update
  kGroupBox2,     // the frame "Select File : " around the image's identity
  kEdit1,         // the identity of the image in use
  kBitBtn1,       // "&Open" (hidden): shows the identity of the image in use
  kBitBtn2,       // "&Start": runs the update
  kSpeedButton1,  // (hidden) ejects the medium of the picked drive
  kBitBtn3,       // "&Exit": closes the window
  kListBox1,      // the message list: the notice, then every line of the update
  kStatusBar1,    // the status bar: the picked drive; a double click brings the caption back
  kProgressBar1,  // in the status bar: how far the drive scan or the update is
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
