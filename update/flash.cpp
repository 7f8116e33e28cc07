// Sending the banks, the trigger that makes the drive program its flash, and the wait for the
// drive to come back.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "image/ofs_image.h"
#include "image/transform.h"
#include "update/pauses.h"
#include "update/updater.h"

namespace omra {
namespace {

constexpr std::uint8_t kBankMode = 5;
constexpr std::uint8_t kTriggerSelector = 0xE0;
constexpr std::uint8_t kAltTriggerSelector = 0xF0;
constexpr std::uint16_t kTriggerLength = 128;
constexpr std::uint16_t kBank1MemoryAddress = 0xE000;
constexpr std::size_t kBank1MemoryBytes = 16;
constexpr std::uint16_t kComboBShortBank = 0xF000;
constexpr std::uint16_t kComboBFullBank = 0xFFFE;

using BankBuffer = DataBuffer<kBankSize>;

}  // namespace

bool TUpdater::NeedsBank1Memory() const {
  return ImageInfo.BankCount > 1 && ImageInfo.BankLength[1] < kBank1MemoryAddress;
}

bool TUpdater::ReadBank1Memory(std::uint8_t* memory) {
  std::memset(memory, 0, kMemoryReadLength);
  if (ReadDriveMemory(memory, 1, kBank1MemoryAddress) == kStatusGood) return true;
  AddMessage("Err:The firmware is not support this device!!(11)");
  return false;
}

// What the steps of FlashBanks hand on to each other.
struct TUpdater::FlashState {
  // The bank buffer; the trigger sends the start of whatever the last bank left in it.
  std::unique_ptr<BankBuffer> bank = std::make_unique<BankBuffer>();
  std::uint8_t last_status = 0;  // of the most recent FlashWrite
  std::uint16_t bank_count = 0;
  std::uint16_t checksum = 0;
  bool nt = false;
  std::uint8_t selector = 0;      // E0h plus the bank count
  std::uint8_t alt_selector = 0;  // F0h plus the bank count
  TSenseTriple sense{};
};

bool TUpdater::FlashBanks() {
  // More than eight banks would index past the header's lengths and past the slot.
  if (CurrentImage == nullptr) {
    AddMessage("Err:File Error !!");
    return false;
  }
  if (!IsImageUsable(ImageInfo)) {
    AddMessage("Err:Image Error, bank count above 8 !!");
    return false;
  }

  FlashState state;
  state.bank_count = ImageInfo.BankCount;
  state.checksum = ImageInfo.Checksum;
  state.nt = atapi_.UsesPassThrough();
  const auto n = static_cast<std::uint8_t>(state.bank_count);
  state.selector = static_cast<std::uint8_t>(kTriggerSelector + n);
  state.alt_selector = static_cast<std::uint8_t>(kAltTriggerSelector + n);

  system_.Sleep(pauses::kBeforeFirstBankMs);
  if (!SendBanks(state)) return false;
  window_.SetProgress(70);
  SendTrigger(state);
  if (!JudgeTrigger(state)) return false;
  return WaitDriveBack(state);
}

// Every bank of the image, as the drive expects it, with the progress up to 80.
bool TUpdater::SendBanks(FlashState& state) {
  BankBuffer& bank = *state.bank;
  DataBuffer<kMemoryReadLength> memory{};
  for (std::uint16_t b = 0; b < state.bank_count; ++b) {
    if (ComboDriveB) bank.fill(0);
    window_.SetProgress((b + 1) * 80 / state.bank_count);

    const std::uint16_t length = ImageInfo.BankLength[b];
    std::memcpy(bank.data(), BankData(CurrentImage, b), length);
    if (ImageInfo.ScrambleFlag == 1) TransformPayload(bank.data(), length, true);

    // Bank 1 carries 16 bytes of the drive's own memory at E000h when the image leaves it out.
    if (b == 1 && NeedsBank1Memory()) {
      if (!ReadBank1Memory(memory.data())) return false;
      std::memcpy(bank.data() + kBank1MemoryAddress, memory.data(), kBank1MemoryBytes);
    }

    std::uint16_t send_length = length;
    if (ComboDriveB) send_length = (b == 1 || b == 2) ? kComboBShortBank : kComboBFullBank;
    state.last_status =
        atapi_.FlashWrite(bank.data(), kBankMode, static_cast<std::uint8_t>(b), send_length, 0);
    if (state.last_status != kStatusGood) {
      AddMessageF("Status:0x%x ; Err:Flash command(M) has problems.",
                  unsigned{state.last_status});
      return false;
    }
  }
  return true;
}

// The trigger that makes the drive program its flash, the time the drive is given for it, and
// the repeat when the drive refused it as an illegal request.
void TUpdater::SendTrigger(FlashState& state) {
  std::uint8_t mode = 4;
  if (!state.nt && (DvdWriter || LateWFamily)) mode = 5;

  state.last_status =
      atapi_.FlashWrite(state.bank->data(), mode, state.selector, kTriggerLength, state.checksum);
  if (state.nt) {
    system_.Sleep(pauses::kAfterTriggerMs);
  } else if (DvdWriter) {
    system_.Sleep(pauses::kAfterWriterTriggerMs);
    system_.Sleep(pauses::kAfterWriterTriggerMs);
  } else if (LateWFamily) {
    system_.Sleep(pauses::kAfterLateWTriggerMs);
  } else {
    system_.Sleep(pauses::kAfterTriggerMs);
  }

  state.sense = atapi_.LastSense();
  if (state.last_status != kStatusGood && SenseIsIllegalRequest(state.sense)) {
    RetryTrigger(state);
  }
}

// The trigger again in mode 5; a drive that then asks for another parameter list length gets the
// alternative selector.
void TUpdater::RetryTrigger(FlashState& state) {
  std::uint8_t* data = state.bank->data();
  if (!state.nt) atapi_.TestUnitReady();
  state.last_status =
      atapi_.FlashWrite(data, kBankMode, state.selector, kTriggerLength, state.checksum);
  state.sense = atapi_.LastSense();
  const bool wants_alt = SenseAsksForOtherListLength(state.sense);
  if (wants_alt) {
    atapi_.TestUnitReady();
    state.last_status =
        atapi_.FlashWrite(data, kBankMode, state.alt_selector, kTriggerLength, state.checksum);
  }
  if (state.nt) {
    if (!wants_alt) system_.Sleep(pauses::kAfterRetriedTriggerNtMs);
  } else {
    system_.Sleep(SpecialModel ? pauses::kAfterRetriedTriggerSpecialMs
                               : pauses::kAfterRetriedTriggerMs);
  }
}

// Whether the drive took the trigger: its sense after one TEST UNIT READY.
bool TUpdater::JudgeTrigger(FlashState& state) {
  atapi_.TestUnitReady();
  if (state.nt) {
    state.sense = atapi_.LastSense();
    if (!SenseIsBusyOrClear(state.sense)) {
      AddMessageF("Status:%x;SenseCode:%x : %x : %x (01);", unsigned{state.last_status},
                  unsigned{state.sense.Key}, unsigned{state.sense.Asc},
                  unsigned{state.sense.Ascq});
      AddMessage("Err:Flash Fail.");
      return false;
    }
    return true;
  }
  if (!ComboDriveB && !DesignImage) {
    DataBuffer<kMemoryReadLength> scratch{};
    atapi_.RequestSense(scratch.data());
  }
  state.sense = atapi_.LastSense();
  const TSenseTriple& sense = state.sense;
  if (SenseIsDetailedRefusal(sense)) {
    AddMessageF("Status:%x;SenseCode:%x : %x : %x;", unsigned{state.last_status},
                unsigned{sense.Key}, unsigned{sense.Asc}, unsigned{sense.Ascq});
    AddMessage("Err:Flash Fail.");
    return false;
  }
  return true;
}

// Waits for the drive to finish programming and come back: ready, or without a medium, within
// the come-back time.
bool TUpdater::WaitDriveBack(FlashState& state) {
  window_.SetProgress(80);
  const std::int64_t started = system_.WallClockSeconds();
  for (;;) {
    if (atapi_.TestUnitReady() == kStatusGood) {
      atapi_.TestUnitReady();
      return true;
    }
    const TSenseTriple sense = atapi_.LastSense();
    if (SenseIsNoMedium(sense)) {
      atapi_.TestUnitReady();
      return true;
    }
    if (system_.WallClockSeconds() - started > pauses::kComeBackSeconds) {
      if (state.nt) {
        AddMessageF("Time Out Status:%x;Debug:Trigger_SenseCode:%x : %x : %x;",
                    unsigned{state.last_status}, unsigned{sense.Key}, unsigned{sense.Asc},
                    unsigned{sense.Ascq});
      } else {
        AddMessageF("Time Out Status:%x;Status:%x;Debug:Trigger_SenseCode:%x : %x : %x;",
                    unsigned{atapi_.LastTargetStatus()}, unsigned{state.last_status},
                    unsigned{sense.Key}, unsigned{sense.Asc}, unsigned{sense.Ascq});
      }
      AddMessageF("Err:Flash error,time out %d Sec", static_cast<int>(pauses::kComeBackSeconds));
      return false;
    }
    system_.Sleep(pauses::kComeBackPollMs);
    window_.ProcessMessages();
  }
}

}  // namespace omra
