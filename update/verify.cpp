// After the flash: wait for the drive to be ready with its tray closed, read every bank back
// and compare the sum of its bytes with the image checksum.
#include <algorithm>
#include <array>
#include <cstdint>

#include "app/form1.h"
#include "image/ofs_image.h"

namespace omra {
namespace {

constexpr int kReadyRounds = 15;
constexpr int kPollsPerRound = 20;
constexpr std::uint32_t kPollPauseMs = 100;
constexpr std::uint8_t kMediaEventClass = 0x10;
constexpr std::uint16_t kEventStatusLength = 8;
constexpr std::uint8_t kTrayOpenBit = 0x01;
// The buffer REQUEST SENSE fills (kRequestSenseLength bytes of it).
constexpr std::size_t kSenseBufferSize = 256;

}  // namespace

std::uint8_t TForm1::ReadDriveMemory(std::uint8_t* buffer, std::uint8_t bank,
                                     std::uint16_t address) {
  return DvdRomDrive ? atapi_.ReadMemoryA(buffer, bank, address)
                     : atapi_.ReadMemoryB(buffer, bank, address);
}

bool TForm1::VerifyFlash() {
  if (!IsImageUsable(ImageInfo)) {
    AddMessage("Err:Image Error, bank count above 8 !!");
    return false;
  }
  system_.Sleep(3000);
  if (!WaitDriveReady()) {
    AddMessage("Err:Verify NG !!");
    return false;
  }
  system_.Sleep(3000);
  // A failed read gives -1, which never equals a 16-bit checksum, not even 0.
  if (ReadBackChecksum() != ImageInfo.Checksum) {
    AddMessage("Err:Verify NG !!");
    return false;
  }
  return true;
}

bool TForm1::WaitDriveReady() {
  for (int round = 0; round < kReadyRounds; ++round) {
    for (int poll = 0; poll < kPollsPerRound; ++poll) {
      system_.Sleep(kPollPauseMs);
      atapi_.TestUnitReady();
      std::array<std::uint8_t, 3> sense{};
      GetSenseTriple(sense.data());

      // ComboDriveB drives are never asked for event status. When the event request fails the
      // tray counts as closed and the sense data alone decide.
      std::uint8_t media = 0;
      if (!ComboDriveB) {
        DataBuffer<kEventStatusLength> event{};
        if (atapi_.GetEventStatus(event.data(), kMediaEventClass, kEventStatusLength) ==
            kStatusGood) {
          media = event[5];
        }
      }

      const bool no_error = sense[0] == 0 && sense[1] == 0;
      const bool no_medium = sense[0] == kSenseKeyNotReady && sense[1] == kAscMediumNotPresent;
      if ((media & kTrayOpenBit) == 0 && (no_error || no_medium)) return true;
      ProcessMessages();
    }
  }
  return false;
}

void TForm1::GetSenseTriple(std::uint8_t* triple) {
  if (atapi_.IsNT != 0 || ComboDriveB || DesignImage) {
    const TSenseTriple sense = atapi_.LastSense();
    triple[0] = sense.Key;
    triple[1] = sense.Asc;
    triple[2] = sense.Ascq;
    return;
  }
  DataBuffer<kSenseBufferSize> data{};
  atapi_.RequestSense(data.data());
  triple[0] = data[2];
  triple[1] = data[12];
  triple[2] = data[13];
}

int TForm1::ReadBackChecksum() {
  std::uint32_t sum = 0;
  SetProgressRange(0, ProgressBar1.Max);
  DataBuffer<kMemoryReadLength> data{};
  const std::size_t bank_count = std::min<std::size_t>(ImageInfo.BankCount, kBankSlots);
  for (std::size_t i = 0; i < bank_count; ++i) {
    const std::uint32_t length = ImageInfo.BankLength[i];
    SetProgress(0);
    SetProgressRange(0, static_cast<int>(length));
    for (std::uint32_t a = 0; a < length; a += kMemoryReadLength) {
      ProcessMessages();
      SetProgress(static_cast<std::int32_t>(a));
      view_.RepaintNow(ControlId::kProgressBar1);

      data.fill(0);
      if (ReadDriveMemory(data.data(), static_cast<std::uint8_t>(i),
                          static_cast<std::uint16_t>(a)) != kStatusGood) {
        return -1;
      }
      const std::uint32_t count = std::min(length - a, kMemoryReadLength);
      for (std::uint32_t k = 0; k < count; ++k) sum += data[k];
    }
  }
  return static_cast<int>(sum & 0xFFFF);
}

}  // namespace omra
