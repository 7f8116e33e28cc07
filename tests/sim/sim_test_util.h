/*
 * Builds 12-byte command blocks and sends them straight to a VirtualDrive's Execute, with a
 * fixture that owns the virtual clock the drive runs on. VendorCdb lays out the vendor command,
 * and FlashWriteCdb fills its flash-write form. Sum16 gives the per-bank sum that the trigger
 * checksum is built from. DriveFixture wraps Execute for no-data, data-in and data-out commands,
 * and adds the stage and trigger steps of flashing.
 */
#pragma once
// Small helpers for the simulator's tests: command blocks and a drive on its own clock.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "atapi/tatapi.h"
#include "sim/virtual_drive.h"

namespace omra::sim::testing {

using Block = std::array<std::uint8_t, 12>;

// Bytes fill the block from the start and the rest stay zero. For example, {0x12, 0, 0, 0, 50}
// leaves bytes 5 to 11 at zero.
inline Block MakeCdb(std::initializer_list<std::uint8_t> bytes) {
  Block b{};
  std::size_t i = 0;
  for (auto v : bytes) b[i++] = v;
  return b;
}

// A vendor command: 5Ah, page, the signature, sub-command, then bytes 6-11.
inline Block VendorCdb(std::uint8_t page, std::uint8_t sub,
                       std::array<std::uint8_t, 6> params = {}) {
  Block b{0x5A, 0x00, page, omra::kVendorSignature[0], omra::kVendorSignature[1], sub};
  for (std::size_t i = 0; i < 6; ++i) b[6 + i] = params[i];
  return b;
}

inline Block FlashWriteCdb(std::uint8_t mode, std::uint8_t selector, std::uint16_t length,
                           std::uint16_t checksum) {
  // Length and checksum go big-endian. A length of 0x1234 becomes 12h at byte 8 and 34h at byte 9,
  // and the checksum fills bytes 10 and 11 the same way.
  return VendorCdb(
      0x38, 0xA0,
      {mode, selector, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
       static_cast<std::uint8_t>(checksum >> 8), static_cast<std::uint8_t>(checksum)});
}

inline std::uint16_t Sum16(const std::vector<std::uint8_t>& bytes) {
  // Summed in 32 bits and then truncated, so the result is the byte sum modulo 65536.
  std::uint32_t sum = 0;
  for (auto b : bytes) sum += b;
  return static_cast<std::uint16_t>(sum);
}

struct DriveFixture {
  // Declared before drive because members are built in declaration order, and the drive is
  // constructed with this clock.
  VirtualClock clock;
  VirtualDrive drive;
  explicit DriveFixture(DriveConfig config = {}) : drive(std::move(config), clock) {}

  CommandResult None(const Block& cdb) {
    return drive.Execute(cdb.data(), kSimDirNone, nullptr, 0);
  }
  // The buffer's size is the length offered to the drive, which may transfer less.
  CommandResult In(const Block& cdb, std::vector<std::uint8_t>& buffer) {
    return drive.Execute(cdb.data(), kSimDirIn, buffer.data(),
                         static_cast<std::uint32_t>(buffer.size()));
  }
  CommandResult Out(const Block& cdb, std::vector<std::uint8_t> data) {
    return drive.Execute(cdb.data(), kSimDirOut, data.data(),
                         static_cast<std::uint32_t>(data.size()));
  }
  CommandResult Tur() { return None(MakeCdb({0x00})); }
  // Sends bank `bank` with `data` (mode 5, checksum 0).
  CommandResult Stage(std::uint8_t bank, const std::vector<std::uint8_t>& data) {
    return Out(FlashWriteCdb(5, bank, static_cast<std::uint16_t>(data.size()), 0), data);
  }
  CommandResult Trigger(std::uint8_t mode, std::uint8_t selector, std::uint16_t checksum) {
    // A 128-byte zero data block that declares 128 bytes. Only mode, selector and checksum vary
    // between triggers.
    return Out(FlashWriteCdb(mode, selector, 128, checksum), std::vector<std::uint8_t>(128, 0));
  }
};

}  // namespace omra::sim::testing
