#pragma once
// TUpdater: the update of the selected drive as an object of its own. It holds what the update
// learns and uses for the whole run (the probe flags, the image in use, the list entries'
// drives) and the services it needs, and speaks to the window only through IUpdateWindow.
// The Start handler of the window calls Start(); the program's check (--check) calls the
// checks one by one.
#include <array>
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>

#include "atapi/tatapi.h"
#include "host/autorun.h"
#include "image/ofs_image.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "platform/system.h"
#include "platform/update_span.h"
#include "update/update_window.h"

namespace omra {

inline constexpr int kComboToDeviceEntries = 10;
inline constexpr std::size_t kMessageBufferSize = 100;
// An operator message built with a bounded format into a 100-byte buffer: a longer one is cut.
using TMessageLine = std::array<char, kMessageBufferSize>;
TMessageLine FormatMessageLine(const char* format, va_list args)
    __attribute__((format(printf, 1, 0)));
// The update did not begin: someone else holds the drive (mounted, or opened by another program
// for itself alone).
inline constexpr char kMsgDeviceInUse[] = "Err:Device in use !!";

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

struct TUpdateServices {
  TAtapi& atapi;
  IUpdateWindow& window;
  ISystem& system;
  IRegistry& registry;
  IRestart& restart;
  IUpdateSpan& span;
  TImageSlots images;
};

class TUpdater {
 public:
  explicit TUpdater(const TUpdateServices& services);
  TUpdater(const TUpdater&) = delete;
  TUpdater& operator=(const TUpdater&) = delete;

  // The image in use.
  TImageInfo ImageInfo;
  const std::uint8_t* CurrentImage = nullptr;
  std::array<std::uint8_t, 2> ImageFamilyCode{};
  bool DesignImage = false;

  // The drive-table row of each entry of the drive list.
  std::array<std::int32_t, kComboToDeviceEntries> ComboToDevice{};
  // The drive-table row of the entry at `index` of the drive list (through ComboToDevice); none
  // for an index outside ComboToDevice.
  std::optional<std::int32_t> RowOfItem(int index) const;
  // The drive-table entry of the entry picked in the drive list; null when there is none.
  const TDriveEntry* SelectedDrive() const;

  // What the probes and checks found out about the drive.
  bool DvdRomDrive = false;
  bool ComboDriveB = false;
  bool DvdWriter = false;
  bool LateWFamily = false;
  bool SpecialModel = false;
  // Set by CheckSupportedDrive when a "W0" drive is not on the supported-model list.
  bool ModelRefused = false;
  // From the moment the drive list is locked until the Start handler ends.
  bool UpdateRunning = false;

  // What the Start handler does once the operator pressed Start.
  void Start();

  // Image identity: the identity string to the window, the family code and the design marker.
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

  // Host integration, on the drive picked in the list.
  AutorunSwitch SwitchAutorun(std::uint8_t expected, std::uint8_t wanted);
  void PromptRestart();
  void PromptRestartForAutorun();

  // A line for the message list; the formatted one is built with a bounded format into a
  // 100-byte buffer.
  void AddMessage(const char* text) { window_.AddLine(text); }
  void AddMessageF(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const TImageSlots& Slots() const { return slots_; }

 private:
  // The steps of FlashBanks.
  struct FlashState;
  bool SendBanks(FlashState& state);
  void SendTrigger(FlashState& state);
  void RetryTrigger(FlashState& state);
  bool JudgeTrigger(FlashState& state);
  bool WaitDriveBack(FlashState& state);
  // The steps of the Start handler around StartUpdate.
  bool LockForUpdate();
  void UnlockAfterUpdate();

  TAtapi& atapi_;
  IUpdateWindow& window_;
  ISystem& system_;
  IRegistry& registry_;
  IRestart& restart_;
  IUpdateSpan& span_;
  TImageSlots slots_;
};

}  // namespace omra
