// After the flash: wait for the drive to be ready with its tray closed, read every bank back
// and compare the sum of its bytes with the image checksum.
#include <algorithm>
#include <array>
#include <cstdint>

#include "image/ofs_image.h"
#include "update/pauses.h"
#include "update/updater.h"

namespace omra {
namespace {

constexpr std::uint8_t kMediaEventClass = 0x10;
constexpr std::uint16_t kEventStatusLength = 8;
constexpr std::uint8_t kTrayOpenBit = 0x01;
// The buffer REQUEST SENSE fills (kRequestSenseLength bytes of it).
constexpr std::size_t kSenseBufferSize = 256;

}  // namespace

bool TUpdater::VerifyFlash() {
  if (!IsImageUsable(ImageInfo)) {
    AddMessage("Err:Image Error, bank count above 8 !!");
    return false;
  }
  system_.Sleep(pauses::kAroundReadyWaitMs);
  if (!WaitDriveReady()) {
    AddMessage("Err:Verify NG !!");
    return false;
  }
  system_.Sleep(pauses::kAroundReadyWaitMs);
  // A failed read gives -1, which never equals a 16-bit checksum, not even 0.
  if (ReadBackChecksum() != ImageInfo.Checksum) {
    AddMessage("Err:Verify NG !!");
    return false;
  }
  return true;
}

bool TUpdater::WaitDriveReady() {
  for (int round = 0; round < pauses::kReadyRounds; ++round) {
    for (int poll = 0; poll < pauses::kPollsPerRound; ++poll) {
      system_.Sleep(pauses::kReadyPollMs);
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

      const TSenseTriple judged{sense[0], sense[1], sense[2]};
      if ((media & kTrayOpenBit) == 0 && (SenseIsClear(judged) || SenseIsNoMedium(judged))) {
        return true;
      }
      window_.ProcessMessages();
    }
  }
  return false;
}

void TUpdater::GetSenseTriple(std::uint8_t* triple) {
  if (atapi_.UsesPassThrough() || ComboDriveB || DesignImage) {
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

int TUpdater::ReadBackChecksum() {
  std::uint32_t sum = 0;
  window_.SetProgressRange(0, window_.ProgressMax());
  DataBuffer<kMemoryReadLength> data{};
  const std::size_t bank_count = std::min<std::size_t>(ImageInfo.BankCount, kBankSlots);
  for (std::size_t i = 0; i < bank_count; ++i) {
    const std::uint32_t length = ImageInfo.BankLength[i];
    window_.SetProgress(0);
    window_.SetProgressRange(0, static_cast<int>(length));
    for (std::uint32_t a = 0; a < length; a += kMemoryReadLength) {
      window_.ProcessMessages();
      window_.SetProgress(static_cast<std::int32_t>(a));
      window_.RepaintProgressNow();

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
