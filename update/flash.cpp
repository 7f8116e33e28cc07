// Sending the banks, the trigger that makes the drive program its flash, and the wait for the
// drive to come back.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/form1.h"
#include "image/ofs_image.h"
#include "image/transform.h"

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
constexpr std::int64_t kComeBackSeconds = 120;

using BankBuffer = DataBuffer<kBankSize>;

}  // namespace

bool TForm1::NeedsBank1Memory() const {
  return ImageInfo.BankCount > 1 && ImageInfo.BankLength[1] < kBank1MemoryAddress;
}

bool TForm1::ReadBank1Memory(std::uint8_t* memory) {
  std::memset(memory, 0, kMemoryReadLength);
  if (ReadDriveMemory(memory, 1, kBank1MemoryAddress) == kStatusGood) return true;
  AddMessage("Err:The firmware is not support this device!!(11)");
  return false;
}

bool TForm1::FlashBanks() {
  // More than eight banks would index past the header's lengths and past the slot.
  if (CurrentImage == nullptr) {
    AddMessage("Err:File Error !!");
    return false;
  }
  if (!IsImageUsable(ImageInfo)) {
    AddMessage("Err:Image Error, bank count above 8 !!");
    return false;
  }

  auto bank = std::make_unique<BankBuffer>();
  DataBuffer<kMemoryReadLength> memory{};
  std::uint8_t last_status = 0;  // of the most recent FlashWrite
  const std::uint16_t bank_count = ImageInfo.BankCount;
  const std::uint16_t checksum = ImageInfo.Checksum;
  const bool nt = atapi_.IsNT != 0;

  system_.Sleep(2000);  // the drive needs a moment before the first bank

  for (std::uint16_t b = 0; b < bank_count; ++b) {
    if (ComboDriveB) bank->fill(0);
    SetProgress((b + 1) * 80 / bank_count);

    const std::uint16_t length = ImageInfo.BankLength[b];
    std::memcpy(bank->data(), BankData(CurrentImage, b), length);
    if (ImageInfo.ScrambleFlag == 1) TransformPayload(bank->data(), length, true);

    // Bank 1 carries 16 bytes of the drive's own memory at E000h when the image leaves it out.
    if (b == 1 && NeedsBank1Memory()) {
      if (!ReadBank1Memory(memory.data())) return false;
      std::memcpy(bank->data() + kBank1MemoryAddress, memory.data(), kBank1MemoryBytes);
    }

    std::uint16_t send_length = length;
    if (ComboDriveB) send_length = (b == 1 || b == 2) ? kComboBShortBank : kComboBFullBank;
    last_status =
        atapi_.FlashWrite(bank->data(), kBankMode, static_cast<std::uint8_t>(b), send_length, 0);
    if (last_status != kStatusGood) {
      AddMessageF("Status:0x%x ; Err:Flash command(M) has problems.", unsigned{last_status});
      return false;
    }
  }
  SetProgress(70);

  // The trigger: its 128 data bytes are whatever the last bank left at the buffer's start.
  const auto n = static_cast<std::uint8_t>(bank_count);
  const auto selector = static_cast<std::uint8_t>(kTriggerSelector + n);
  const auto alt_selector = static_cast<std::uint8_t>(kAltTriggerSelector + n);
  std::uint8_t mode = 4;
  if (!nt && (DvdWriter || LateWFamily)) mode = 5;

  last_status = atapi_.FlashWrite(bank->data(), mode, selector, kTriggerLength, checksum);
  if (nt) {
    system_.Sleep(3000);
  } else if (DvdWriter) {
    system_.Sleep(25000);
    system_.Sleep(25000);
  } else if (LateWFamily) {
    system_.Sleep(30000);
  } else {
    system_.Sleep(3000);
  }

  TSenseTriple sense = atapi_.LastSense();
  if (last_status != kStatusGood && sense.Key == kSenseKeyIllegalRequest) {
    if (!nt) atapi_.TestUnitReady();
    last_status = atapi_.FlashWrite(bank->data(), kBankMode, selector, kTriggerLength, checksum);
    sense = atapi_.LastSense();
    const bool wants_alt = sense.Key == kSenseKeyIllegalRequest &&
                           sense.Asc == kAscParameterListLength && sense.Ascq == 0;
    if (wants_alt) {
      atapi_.TestUnitReady();
      last_status =
          atapi_.FlashWrite(bank->data(), kBankMode, alt_selector, kTriggerLength, checksum);
    }
    if (nt) {
      if (!wants_alt) system_.Sleep(15000);
    } else {
      system_.Sleep(SpecialModel ? 10000 : 12000);
    }
  }

  atapi_.TestUnitReady();
  if (nt) {
    sense = atapi_.LastSense();
    if (sense.Key != 0 && sense.Key != kSenseKeyNotReady && sense.Key != kSenseKeyUnitAttention) {
      AddMessageF("Status:%x;SenseCode:%x : %x : %x (01);", unsigned{last_status},
                  unsigned{sense.Key}, unsigned{sense.Asc}, unsigned{sense.Ascq});
      AddMessage("Err:Flash Fail.");
      return false;
    }
  } else {
    if (!ComboDriveB && !DesignImage) {
      DataBuffer<kMemoryReadLength> scratch{};
      atapi_.RequestSense(scratch.data());
    }
    sense = atapi_.LastSense();
    if (sense.Key == kSenseKeyIllegalRequest && sense.Asc != 0 && sense.Ascq != 0) {
      AddMessageF("Status:%x;SenseCode:%x : %x : %x;", unsigned{last_status}, unsigned{sense.Key},
                  unsigned{sense.Asc}, unsigned{sense.Ascq});
      AddMessage("Err:Flash Fail.");
      return false;
    }
  }

  // Wait for the drive to finish programming and come back.
  SetProgress(80);
  const std::int64_t started = system_.WallClockSeconds();
  for (;;) {
    if (atapi_.TestUnitReady() == kStatusGood) {
      atapi_.TestUnitReady();
      return true;
    }
    sense = atapi_.LastSense();
    if (sense.Key == kSenseKeyNotReady && sense.Asc == kAscMediumNotPresent) {
      atapi_.TestUnitReady();
      return true;
    }
    if (system_.WallClockSeconds() - started > kComeBackSeconds) {
      if (nt) {
        AddMessageF("Time Out Status:%x;Debug:Trigger_SenseCode:%x : %x : %x;",
                    unsigned{last_status}, unsigned{sense.Key}, unsigned{sense.Asc},
                    unsigned{sense.Ascq});
      } else {
        AddMessageF("Time Out Status:%x;Status:%x;Debug:Trigger_SenseCode:%x : %x : %x;",
                    unsigned{atapi_.LastTargetStatus()}, unsigned{last_status}, unsigned{sense.Key},
                    unsigned{sense.Asc}, unsigned{sense.Ascq});
      }
      AddMessageF("Err:Flash error,time out %d Sec", static_cast<int>(kComeBackSeconds));
      return false;
    }
    system_.Sleep(1000);
    ProcessMessages();
  }
}

}  // namespace omra
