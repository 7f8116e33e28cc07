/*
 * Implements the window model. It keeps the controls' state, tells the view after each change, and
 * hands the update to its updater, which uses the form as its window. FormCreate runs the start-up
 * dialogue: the updater lists the matching drives, the operator confirms, the first drive is
 * picked, the caption names the drive model, and the notice is written. A Cancel, or an OK on the
 * no-drive box, sets CloseOnPaint, and FormPaint then closes the window. Handlers report each
 * operator action to the view before carrying it out.
 */
#include "app/form1.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "image/identity.h"
#include "platform/inquiry.h"

namespace omra {

namespace {

constexpr char kConfirmFormat[] =
    "This flash tool only supports\n\n %s \n\nDo you want to continue ?";
constexpr char kModelCaptionFormat[] = "%s Firmware Updater";

// The drive model for the window title: the product field of the identity string up to its
// first space.
std::string ModelFromIdentity(const std::string& identity) {
  // An identity that ends at or before the product offset has no product field, so the model is
  // empty and the caption starts with a space.
  if (identity.size() <= kIdentityProductOffset) return {};
  // substr stops at the end of the string, so a short identity gives a shorter field. For a
  // product field "DRIVE X1" the model is "DRIVE".
  std::string product = identity.substr(kIdentityProductOffset, kIdentityProductLength);
  const std::size_t space = product.find(' ');
  if (space != std::string::npos) product.resize(space);
  return product;
}

}  // namespace

// The updater gets this form as its window, together with the same ATAPI object and services.
TForm1::TForm1(const TFormServices& services)
    : atapi_(services.atapi),
      view_(services.view),
      updater_(TUpdateServices{services.atapi, *this, services.system, services.registry,
                               services.restart, services.span, services.images}) {
  // The Open and eject buttons start hidden. The bar runs from 0 to 100 until SetProgressRange
  // changes it.
  BitBtn1.Caption = "&Open";
  BitBtn1.Visible = false;
  BitBtn2.Caption = "&Start";
  BitBtn3.Caption = "&Exit";
  SpeedButton1.Visible = false;
  ProgressBar1.Min = 0;
  ProgressBar1.Max = 100;
  ProgressBar1.Position = 0;
}

// ---------------------------------------------------------------------------------------------
// Operator messages and control state

void TForm1::AddMessage(const char* text) {
  // A null text still adds an empty line, so each call adds exactly one item.
  ListBox1.Items.emplace_back(text != nullptr ? text : "");
  ListBox1.ItemIndex = static_cast<int>(ListBox1.Items.size()) - 1;
  // The line must be on screen now, highlighted: the caller may be in the middle of a long step.
  view_.RepaintNow(ControlId::kListBox1);
}

void TForm1::AddMessageF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The formatted line lives in a local buffer until AddMessage has copied it into the list.
  const TMessageLine line = FormatMessageLine(format, args);
  va_end(args);
  AddMessage(line.data());
}

void TForm1::SetProgress(std::int32_t position) {
  ProgressBar1.Position = position;
  view_.ControlChanged(ControlId::kProgressBar1);
}

void TForm1::SetCaption(const std::string& caption) {
  Caption = caption;
  view_.ControlChanged(ControlId::kForm);
}

const TControl* TForm1::Control(ControlId id) const {
  switch (id) {
    case ControlId::kForm:
      // The window has no TControl of its own, so SetEnabled ignores kForm.
      return nullptr;
    case ControlId::kGroupBox1:
      return &GroupBox1;
    case ControlId::kSelDevice:
      return &SelDevice;
    case ControlId::kGroupBox2:
      return &GroupBox2;
    case ControlId::kEdit1:
      return &Edit1;
    case ControlId::kBitBtn1:
      return &BitBtn1;
    case ControlId::kBitBtn2:
      return &BitBtn2;
    case ControlId::kSpeedButton1:
      return &SpeedButton1;
    case ControlId::kBitBtn3:
      return &BitBtn3;
    case ControlId::kListBox1:
      return &ListBox1;
    case ControlId::kStatusBar1:
      return &StatusBar1;
    case ControlId::kProgressBar1:
      return &ProgressBar1;
  }
  return nullptr;
}

TControl* TForm1::Control(ControlId id) {
  // The cast only removes the const this call added; the object itself is not const.
  return const_cast<TControl*>(std::as_const(*this).Control(id));
}

void TForm1::SetEnabled(ControlId id, bool enabled) {
  TControl* control = Control(id);
  // kForm, or a value outside the enumerators, changes nothing, and the view is not told.
  if (control == nullptr) return;
  control->Enabled = enabled;
  view_.ControlChanged(id);
}

void TForm1::SetProgressRange(int min, int max) {
  ProgressBar1.Min = min;
  ProgressBar1.Max = max;
  view_.ControlChanged(ControlId::kProgressBar1);
}

void TForm1::SetPanel0(const std::string& text) {
  StatusBar1.Panel0 = text;
  view_.ControlChanged(ControlId::kStatusBar1);
}

void TForm1::SetEdit1(const std::string& text) {
  Edit1.Text = text;
  view_.ControlChanged(ControlId::kEdit1);
}

void TForm1::ClearDriveList() {
  SelDevice.Items.clear();
  // The index goes back to -1 so that no selection points into the emptied list.
  SelDevice.ItemIndex = -1;
  view_.ControlChanged(ControlId::kSelDevice);
}

void TForm1::AddDriveToList(const std::string& entry) {
  // Adding an item leaves the selection as it is; FormCreate picks the first item afterwards.
  SelDevice.Items.push_back(entry);
  view_.ControlChanged(ControlId::kSelDevice);
}

void TForm1::EnableStartAndExit(bool enabled) {
  SetEnabled(ControlId::kBitBtn2, enabled);
  SetEnabled(ControlId::kBitBtn3, enabled);
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TForm1::BitBtn1Click() {
  updater_.LoadImageIdentity();
}

void TForm1::BitBtn2Click() {
  view_.OperatorActed("start");
  updater_.Start();
}

void TForm1::FormCreate() {
  SetCaption(kStartupCaption);
  updater_.ListMatchingDrives();

  // Edit1 is read only after the drive scan. substr keeps at most kIdentityMatchLength characters
  // and fewer if the text is shorter.
  const std::string matched = Edit1.Text.substr(0, kIdentityMatchLength);
  std::array<char, kMessageBufferSize> confirm{};
  // snprintf cuts a text that is too long at the buffer size instead of writing past it.
  std::snprintf(confirm.data(), confirm.size(), kConfirmFormat, matched.c_str());
  TMessageBox question;
  question.Text = confirm.data();
  question.Caption = "WARNING";
  question.Buttons = MbButtons::kOkCancel;
  question.Icon = MbIcon::kWarning;
  // On Cancel, the selection, panel, caption and notice stay untouched.
  if (view_.ShowMessageBox(question) == kIdCancel) {
    CloseOnPaint = true;
    return;
  }

  // Text() below is therefore empty only for an empty list or an empty first item.
  SelDevice.ItemIndex = SelDevice.Items.empty() ? -1 : 0;
  view_.ControlChanged(ControlId::kSelDevice);
  if (SelDevice.Text().empty()) {
    TMessageBox error;
    error.Text = kNoDeviceText;
    error.Caption = "ERROR";
    error.Buttons = MbButtons::kOk;
    error.Icon = MbIcon::kError;
    // Any answer other than OK lets start-up go on with no drive, and Start is then disabled.
    if (view_.ShowMessageBox(error) == kIdOk) {
      CloseOnPaint = true;
      return;
    }
  }

  // Reached with an empty list only when the box above could not be shown.
  if (const auto row = SelectedRow()) atapi_.SelectDevice(*row);
  SetPanel0(SelDevice.Text());
  if (SelDevice.Text().empty()) SetEnabled(ControlId::kBitBtn2, false);

  std::array<char, kMessageBufferSize> caption{};
  // For a model "DRIVE" the caption becomes "DRIVE Firmware Updater".
  std::snprintf(caption.data(), caption.size(), kModelCaptionFormat,
                ModelFromIdentity(Edit1.Text).c_str());
  SetCaption(caption.data());

  // Each line goes through AddMessage, so it is painted at once and left highlighted.
  for (const char* line : kNoticeLines) AddMessage(line);
}

void TForm1::FormPaint() {
  // The view calls this on the first paint. It closes the window only when FormCreate asked for
  // it.
  if (CloseOnPaint) view_.CloseWindow();
}

void TForm1::FormActivate() {
  // Removes the highlight that AddMessage left on the last notice line.
  ListBox1.ItemIndex = -1;
  view_.ControlChanged(ControlId::kListBox1);
}

void TForm1::SelDeviceChange() {
  // The raw index is reported before any check, so a replay receives the same pick even when it is
  // ignored below.
  view_.OperatorActed("select:" + std::to_string(SelDevice.ItemIndex));
  // An empty list, or an empty first item, means no drive was found, and a pick is ignored.
  if (SelDevice.Items.empty() || SelDevice.Items.front().empty()) return;
  if (SelDevice.ItemIndex >= static_cast<int>(SelDevice.Items.size())) return;
  // A negative index, or one the updater cannot map, gives no row and is ignored.
  const auto row = SelectedRow();
  if (!row) return;
  atapi_.SelectDevice(*row);
  SetPanel0(SelDevice.Text());
}

void TForm1::BitBtn3Click() {
  view_.OperatorActed("exit");
  view_.CloseWindow();
}

void TForm1::SpeedButton1Click() {
  // The result of the eject is discarded.
  view_.OperatorActed("eject");
  (void)atapi_.EjectMedium();
}

void TForm1::StatusBar1DblClick() {
  view_.OperatorActed("statusbar-dblclick");
  SetCaption(kStartupCaption);
}

}  // namespace omra
