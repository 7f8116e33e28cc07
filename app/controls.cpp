/*
 * Maps each control id to the name the window was designed with, and reads the selected text of a
 * combo box.
 */
#include "app/controls.h"

namespace omra {

const char* ControlName(ControlId id) {
  switch (id) {
    case ControlId::kForm:
      return "Form1";
    case ControlId::kGroupBox1:
      return "GroupBox1";
    case ControlId::kSelDevice:
      return "SelDevice";
    case ControlId::kGroupBox2:
      return "GroupBox2";
    case ControlId::kEdit1:
      return "Edit1";
    case ControlId::kBitBtn1:
      return "BitBtn1";
    case ControlId::kBitBtn2:
      return "BitBtn2";
    case ControlId::kSpeedButton1:
      return "SpeedButton1";
    case ControlId::kBitBtn3:
      return "BitBtn3";
    case ControlId::kListBox1:
      return "ListBox1";
    case ControlId::kStatusBar1:
      return "StatusBar1";
    case ControlId::kProgressBar1:
      return "ProgressBar1";
  }
  // Reached only by a value that matches none of the enumerators.
  return "?";
}

std::string TComboBox::Text() const {
  // An ItemIndex of -1, or any index past the last item, gives an empty string instead of reading
  // outside the list.
  if (ItemIndex < 0 || ItemIndex >= static_cast<int>(Items.size())) return {};
  return Items[static_cast<std::size_t>(ItemIndex)];
}

}  // namespace omra
