#pragma once
// TForm1: the one window of the program as a toolkit-free model. It holds the controls, the
// start-up dialogue and the operator messages, and hands the update to its TUpdater (update/),
// for which it is the window (IUpdateWindow).
#include <array>
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>

#include "app/controls.h"
#include "app/form_view.h"
#include "atapi/tatapi.h"
#include "image/ofs_image.h"
#include "omra_version.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "platform/system.h"
#include "platform/update_span.h"
#include "update/update_window.h"
#include "update/updater.h"

namespace omra {

inline constexpr char kApplicationTitle[] = "OMRAFlash";
// "OMRAFlash V1.10": the window names the release by its major and minor number.
inline constexpr char kStartupCaption[] = "OMRAFlash V" OMRA_VERSION_SHORT;
inline constexpr char kInstanceGuardName[] = "MyAPP";
inline constexpr char kNoDeviceText[] = "Can't find the device to upgrade !!";

// The important notice that opens the message list, line by line.
inline constexpr std::array<const char*, 6> kNoticeLines = {
    "Important Notice: ",
    "1. Before flashing, ensure that there is no media in the drive.",
    "2. Do not restart or shut down your system until it prompts you",
    "    to do so.",
    "    Turning off your system in the midst of flashing will damage",
    "    your drive.",
};

struct TFormServices {
  TAtapi& atapi;
  IFormView& view;
  ISystem& system;
  IRegistry& registry;
  IRestart& restart;
  IUpdateSpan& span;
  TImageSlots images;
};

class TForm1 : private IUpdateWindow {
 public:
  explicit TForm1(const TFormServices& services);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Controls, in declaration order (each one's role beside its ControlId).
  TStatusBar StatusBar1;
  TControl GroupBox1;
  TComboBox SelDevice;
  TControl GroupBox2;
  TEdit Edit1;
  TButton BitBtn1;
  TListBox ListBox1;
  TButton BitBtn2;
  TButton BitBtn3;
  TProgressBar ProgressBar1;
  TButton SpeedButton1;
  std::string Caption;

  // Handlers.
  void FormCreate();
  void FormPaint();
  void FormActivate();
  void SelDeviceChange();  // the view has set SelDevice.ItemIndex to the picked item
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void SpeedButton1Click();
  void StatusBar1DblClick();
  // Whether the window may close now: not while an update runs.
  bool CanClose() const { return !updater_.UpdateRunning; }

  // The update this window runs, with what it found out about the image and the drive.
  TUpdater& Updater() { return updater_; }
  const TUpdater& Updater() const { return updater_; }

  // The drive-table row of the item at `index` of SelDevice; none for an index outside the
  // list's mapping.
  std::optional<std::int32_t> RowOfItem(int index) const { return updater_.RowOfItem(index); }
  // The row of the item picked in SelDevice; none when no item is picked.
  std::optional<std::int32_t> SelectedRow() const { return RowOfItem(SelDevice.ItemIndex); }
  bool CloseOnPaint = false;

  // Operator messages.
  void AddMessage(const char* text);
  // Builds the message with a bounded format into a 100-byte buffer, then adds it.
  void AddMessageF(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SetProgress(std::int32_t position) override;

  // The control with this id; null for kForm (the window itself has only its caption).
  TControl* Control(ControlId id);
  const TControl* Control(ControlId id) const;

  // Control state changes that the view is told about.
  void SetCaption(const std::string& caption);
  void SetEnabled(ControlId id, bool enabled);
  void SetProgressRange(int min, int max) override;
  void SetPanel0(const std::string& text);
  void SetEdit1(const std::string& text);
  void ProcessMessages() override { view_.ProcessMessages(); }

  TAtapi& Atapi() { return atapi_; }
  IFormView& View() { return view_; }

 private:
  // The window as the update sees it.
  int ShowMessageBox(const TMessageBox& box) override { return view_.ShowMessageBox(box); }
  void AddLine(const char* text) override { AddMessage(text); }
  int ProgressMax() const override { return ProgressBar1.Max; }
  void RepaintProgressNow() override { view_.RepaintNow(ControlId::kProgressBar1); }
  void EnableDriveList(bool enabled) override { SetEnabled(ControlId::kSelDevice, enabled); }
  void RepaintDriveListNow() override { view_.RepaintNow(ControlId::kSelDevice); }
  void ClearDriveList() override;
  void AddDriveToList(const std::string& entry) override;
  int SelectedItem() const override { return SelDevice.ItemIndex; }
  std::string SelectedItemText() const override { return SelDevice.Text(); }
  void EnableStartAndExit(bool enabled) override;
  std::string ImageIdentity() const override { return Edit1.Text; }
  void ShowImageIdentity(const std::string& identity) override { SetEdit1(identity); }
  void CloseWindow() override { view_.CloseWindow(); }

  TAtapi& atapi_;
  IFormView& view_;
  TUpdater updater_;
};

}  // namespace omra
