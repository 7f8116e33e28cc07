#include "app/form1.h"

#include <cstdio>
#include <memory>

#include "image/identity.h"

namespace omra {

namespace {

constexpr const char* kNoticeLines[] = {
    "Important Notice: ",
    "1. Before flashing, ensure that there is no media in the drive.",
    "2. Do not restart or shut down your system until it prompts you",
    "    to do so.",
    "    Turning off your system in the midst of flashing will damage",
    "    your drive.",
};

constexpr char kConfirmFormat[] =
    "This flash tool only supports\n\n %s \n\nDo you want to continue ?";
constexpr char kNoDeviceText[] = "Can't find the device to upgrade !!";
constexpr char kModelCaptionFormat[] = "%s Firmware Updater";

// Vendor (8) and product (16): what drives are matched on.
constexpr std::size_t kMatchLength = 24;
constexpr std::size_t kProductOffset = 8;
constexpr std::size_t kProductLength = 16;

// The drive model for the window title: the product field of the identity string up to its
// first space.
std::string ModelFromIdentity(const std::string& identity) {
  if (identity.size() <= kProductOffset) return {};
  std::string product = identity.substr(kProductOffset, kProductLength);
  const std::size_t space = product.find(' ');
  if (space != std::string::npos) product.resize(space);
  return product;
}

}  // namespace

TForm1::TForm1(const TFormServices& services)
    : atapi_(services.atapi),
      view_(services.view),
      system_(services.system),
      registry_(services.registry),
      restart_(services.restart),
      span_(services.span),
      slots_(services.slots) {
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
  ListBox1.Items.emplace_back(text != nullptr ? text : "");
  // The line must be on screen now: the caller may be in the middle of a long step.
  view_.RepaintNow(ControlId::kListBox1);
  ListBox1.ItemIndex = static_cast<int>(ListBox1.Items.size()) - 1;
  view_.ControlChanged(ControlId::kListBox1);
}

void TForm1::AddMessageF(const char* format, ...) {
  std::array<char, kMessageBufferSize> buffer{};
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  AddMessage(buffer.data());
}

void TForm1::SetProgress(std::int32_t position) {
  ProgressBar1.Position = position;
  view_.ControlChanged(ControlId::kProgressBar1);
}

void TForm1::SetCaption(const std::string& caption) {
  Caption = caption;
  view_.ControlChanged(ControlId::kForm);
}

void TForm1::SetEnabled(ControlId id, bool enabled) {
  TControl* control = nullptr;
  switch (id) {
    case ControlId::kForm:
      return;
    case ControlId::kGroupBox1:
      control = &GroupBox1;
      break;
    case ControlId::kSelDevice:
      control = &SelDevice;
      break;
    case ControlId::kGroupBox2:
      control = &GroupBox2;
      break;
    case ControlId::kEdit1:
      control = &Edit1;
      break;
    case ControlId::kBitBtn1:
      control = &BitBtn1;
      break;
    case ControlId::kBitBtn2:
      control = &BitBtn2;
      break;
    case ControlId::kSpeedButton1:
      control = &SpeedButton1;
      break;
    case ControlId::kBitBtn3:
      control = &BitBtn3;
      break;
    case ControlId::kListBox1:
      control = &ListBox1;
      break;
    case ControlId::kStatusBar1:
      control = &StatusBar1;
      break;
    case ControlId::kProgressBar1:
      control = &ProgressBar1;
      break;
  }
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

// ---------------------------------------------------------------------------------------------
// Image identity

void TForm1::LoadImageIdentity() {
  if (CurrentImage == nullptr) return;
  auto buffer = std::make_unique<std::array<std::uint8_t, kBankSize>>();
  LoadPlainBank0(CurrentImage, ImageInfo, buffer->data());
  const TImageIdentity identity = ExtractImageIdentity(buffer->data(), buffer->size());
  if (identity.Found) {
    ImageFamilyCode = identity.FamilyCode;
    SetEdit1(identity.IdentityString);
  }
  // Only ever false -> true: a later image without the marker leaves it set.
  if (identity.DesignMarkerFound) DesignImage = true;
}

void TForm1::BitBtn1Click() {
  LoadImageIdentity();
}

// ---------------------------------------------------------------------------------------------
// Start-up and window handlers

void TForm1::FormCreate() {
  SetCaption(kStartupCaption);
  ListMatchingDrives();

  const std::string matched = Edit1.Text.substr(0, kMatchLength);
  std::array<char, kMessageBufferSize> confirm{};
  std::snprintf(confirm.data(), confirm.size(), kConfirmFormat, matched.c_str());
  TMessageBox question;
  question.Text = confirm.data();
  question.Caption = "WARNING";
  question.Buttons = MbButtons::kOkCancel;
  question.Icon = MbIcon::kWarning;
  if (view_.ShowMessageBox(question) == kIdCancel) {
    CloseOnPaint = true;
    return;
  }

  SelDevice.ItemIndex = SelDevice.Items.empty() ? -1 : 0;
  view_.ControlChanged(ControlId::kSelDevice);
  if (SelDevice.Text().empty()) {
    TMessageBox error;
    error.Text = kNoDeviceText;
    error.Caption = "ERROR";
    error.Buttons = MbButtons::kOk;
    error.Icon = MbIcon::kError;
    if (view_.ShowMessageBox(error) == kIdOk) {
      CloseOnPaint = true;
      return;
    }
  }

  // Reached with an empty list only when the box above could not be shown.
  const int index = SelDevice.ItemIndex;
  if (index >= 0 && index < kComboToDeviceEntries) {
    atapi_.SelectDevice(ComboToDevice[static_cast<std::size_t>(index)]);
  }
  SetPanel0(SelDevice.Text());
  if (SelDevice.Text().empty()) SetEnabled(ControlId::kBitBtn2, false);

  std::array<char, kMessageBufferSize> caption{};
  std::snprintf(caption.data(), caption.size(), kModelCaptionFormat,
                ModelFromIdentity(Edit1.Text).c_str());
  SetCaption(caption.data());

  for (const char* line : kNoticeLines) AddMessage(line);
}

void TForm1::FormPaint() {
  if (CloseOnPaint) view_.CloseWindow();
}

void TForm1::FormActivate() {
  ListBox1.ItemIndex = -1;
  view_.ControlChanged(ControlId::kListBox1);
}

void TForm1::SelDeviceChange() {
  if (SelDevice.Items.empty() || SelDevice.Items.front().empty()) return;
  const int index = SelDevice.ItemIndex;
  if (index < 0 || index >= kComboToDeviceEntries ||
      index >= static_cast<int>(SelDevice.Items.size())) {
    return;
  }
  atapi_.SelectDevice(ComboToDevice[static_cast<std::size_t>(index)]);
  SetPanel0(SelDevice.Text());
}

void TForm1::BitBtn3Click() {
  view_.CloseWindow();
}

void TForm1::SpeedButton1Click() {
  (void)atapi_.EjectMedium();
}

void TForm1::StatusBar1DblClick() {
  SetCaption(kStartupCaption);
}

}  // namespace omra
