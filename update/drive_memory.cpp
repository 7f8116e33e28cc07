// The drive's memory as the update reads it: the region sync, the bank transfer and the
// read-back all read 256 bytes at a time in the drive's own dialect.
#include "update/updater.h"

namespace omra {

std::uint8_t TUpdater::ReadDriveMemory(std::uint8_t* buffer, std::uint8_t bank,
                                       std::uint16_t address) {
  return DvdRomDrive ? atapi_.ReadMemoryA(buffer, bank, address)
                     : atapi_.ReadMemoryB(buffer, bank, address);
}

}  // namespace omra
