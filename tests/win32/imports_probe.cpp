// A program that imports InitCommonControlsEx (comctl32 4.70 on, which Windows 95 and NT 4.0 do
// not ship) beside InitCommonControls (every comctl32): the import check must refuse the first
// on the 32-bit program's oldest systems and let the second pass.
#include <windows.h>
// After <windows.h>, which it needs.
#include <commctrl.h>

int main() {
  InitCommonControls();
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  return InitCommonControlsEx(&controls) ? 0 : 1;
}
