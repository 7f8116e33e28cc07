#pragma once
// A question put to the operator in a modal box, and what asks it. The window's view shows it;
// the update and the restart prompts only say what to ask.
#include <string>

namespace omra {

enum class MbButtons { kOk, kOkCancel };
enum class MbIcon { kWarning, kError };

// Message box results as the platform gives them; 0 when the box could not be shown.
inline constexpr int kIdNone = 0;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

struct TMessageBox {
  std::string Text;
  std::string Caption;
  MbButtons Buttons = MbButtons::kOk;
  MbIcon Icon = MbIcon::kWarning;
  bool SystemModal = false;  // stays above all other windows; never has an owner window
};

class IAskOperator {
 public:
  virtual ~IAskOperator() = default;
  // A modal message box without an owner window; returns kIdOk, kIdCancel or kIdNone.
  virtual int ShowMessageBox(const TMessageBox& box) = 0;
};

}  // namespace omra
