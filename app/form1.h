#pragma once
// TForm1: the one window of the program as a toolkit-free model. It holds the controls and every
// operation that reads them: the start-up dialogue, the operator messages, drive matching and
// checks, the update itself and the restart prompts. The update procedure and the registry switch
// are operations of the window because they read its controls; their code lives in update/ and
// host/.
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

namespace omra {

inline constexpr char kApplicationTitle[] = "OMRAFlash";
// "OMRAFlash V1.10": the window names the release by its major and minor number.
inline constexpr char kStartupCaption[] = "OMRAFlash V" OMRA_VERSION_SHORT;
inline constexpr char kInstanceGuardName[] = "MyAPP";
inline constexpr char kNoDeviceText[] = "Can't find the device to upgrade !!";
inline constexpr int kComboToDeviceEntries = 10;
inline constexpr std::size_t kMessageBufferSize = 100;
// The update did not begin: someone else holds the drive (mounted, or opened by another program
// for itself alone).
inline constexpr char kMsgDeviceInUse[] = "Err:Device in use !!";

// The important notice that opens the message list, line by line.
inline constexpr std::array<const char*, 6> kNoticeLines = {
    "Important Notice: ",
    "1. Before flashing, ensure that there is no media in the drive.",
    "2. Do not restart or shut down your system until it prompts you",
    "    to do so.",
    "    Turning off your system in the midst of flashing will damage",
    "    your drive.",
};

// What SwitchAutorun did. The values are the ones the update has always used for them.
enum class AutorunSwitch : std::uint8_t {
  kSwitched = 2,       // the value was `expected` and is now `wanted`
  kFailed = 3,         // no key, no matching instance, a value of the wrong type, a refused write
  kAlreadyWanted = 4,  // the value already was `wanted`
};

// What the pre-flash region sync finds when it compares the drive's declared region with the
// image, before it writes anything.
struct TRegionCheck {
  enum class Result {
    kNoRegion,    // no configuration block, no marker, a bank above 7, or no image: left alone
    kEqual,       // the region already holds the image's bytes
    kDiffers,     // the region differs: the whole region is written back
    kUnreadable,  // a memory read failed during the comparison: left alone
  };
  Result result = Result::kNoRegion;
  std::uint8_t bank = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;  // clipped to the bank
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

class TForm1 {
 public:
  explicit TForm1(const TFormServices& services);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Controls, in declaration order.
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
  bool CanClose() const { return !UpdateRunning; }

  // The image in use.
  TImageInfo ImageInfo;
  const std::uint8_t* CurrentImage = nullptr;
  std::array<std::uint8_t, 2> ImageFamilyCode{};
  bool DesignImage = false;

  // Process-wide state beside the window (one window per process).
  std::array<std::int32_t, kComboToDeviceEntries> ComboToDevice{};
  // The drive-table row of the item at `index` of SelDevice (through ComboToDevice); none for an
  // index outside ComboToDevice.
  std::optional<std::int32_t> RowOfItem(int index) const;
  // The row of the item picked in SelDevice; none when no item is picked.
  std::optional<std::int32_t> SelectedRow() const { return RowOfItem(SelDevice.ItemIndex); }
  // The drive-table entry of that row; null when there is none.
  const TDriveEntry* SelectedDrive() const;
  bool CloseOnPaint = false;
  bool DvdRomDrive = false;
  bool ComboDriveB = false;
  bool DvdWriter = false;
  bool LateWFamily = false;
  bool SpecialModel = false;
  bool UpdateRunning = false;
  // Set by CheckSupportedDrive when a "W0" drive is not on the supported-model list.
  bool ModelRefused = false;

  // Operator messages.
  void AddMessage(const char* text);
  // Builds the message with a bounded format into a 100-byte buffer, then adds it.
  void AddMessageF(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SetProgress(std::int32_t position);

  // The control with this id; null for kForm (the window itself has only its caption).
  TControl* Control(ControlId id);
  const TControl* Control(ControlId id) const;

  // Control state changes that the view is told about.
  void SetCaption(const std::string& caption);
  void SetEnabled(ControlId id, bool enabled);
  void SetProgressRange(int min, int max);
  void SetPanel0(const std::string& text);
  void SetEdit1(const std::string& text);
  void ProcessMessages() { view_.ProcessMessages(); }

  // Image identity.
  void LoadImageIdentity();

  // Drive matching and checks.
  void ListMatchingDrives();
  bool CheckSupportedDrive();
  bool CheckFamily(bool report);
  void DetectSpecialModel();
  bool CheckIdentity();
  bool CheckDesignMatch();
  bool ProbeDvdRom();
  bool ProbeComboB();
  bool ProbeDvdWriter();
  void ProbeLateWFamily();
  // The probes the Start handler runs first; they set DvdRomDrive, ComboDriveB, DvdWriter and
  // LateWFamily.
  void ProbeDrive();

  // The update.
  // Reads 256 bytes of drive memory in the dialect the drive speaks: DVD-ROM readers the
  // first, every other drive the second.
  std::uint8_t ReadDriveMemory(std::uint8_t* buffer, std::uint8_t bank, std::uint16_t address);
  bool SyncDriveRegion();
  // The comparison half of SyncDriveRegion: reads the configuration block and the region,
  // writes nothing. `bank` (kBankSize bytes, zeroed) receives the image's bank as it is sent.
  TRegionCheck CompareDriveRegion(std::uint8_t* bank);
  // Whether the bank transfer reads the drive's own 16 bytes at E000h of bank 1 (the image
  // leaves them out), and that read; false, with the message, when the drive refuses it.
  bool NeedsBank1Memory() const;
  bool ReadBank1Memory(std::uint8_t* memory);
  bool FlashBanks();
  bool VerifyFlash();
  bool WaitDriveReady();
  void GetSenseTriple(std::uint8_t* triple);
  int ReadBackChecksum();
  void StartUpdate();
  bool RunFlash();

  // Host integration.
  AutorunSwitch SwitchAutorun(std::uint8_t expected, std::uint8_t wanted);
  void PromptRestart();
  void PromptRestartForAutorun();

  TAtapi& Atapi() { return atapi_; }
  IFormView& View() { return view_; }
  ISystem& System() { return system_; }
  const TImageSlots& Slots() const { return slots_; }

 private:
  void RestartWindows();

  TAtapi& atapi_;
  IFormView& view_;
  ISystem& system_;
  IRegistry& registry_;
  IRestart& restart_;
  IUpdateSpan& span_;
  TImageSlots slots_;
};

}  // namespace omra
