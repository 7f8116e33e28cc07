#pragma once
// How one virtual drive looks and behaves: identity, kind, memory, configuration block, the
// firmware it runs, how it answers the flash trigger, and the faults injected on its commands.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atapi/sense.h"

namespace omra::sim {

inline constexpr std::size_t kDriveBankSize = 65536;
inline constexpr std::size_t kDriveBanks = 8;
// What erased flash reads as.
inline constexpr std::uint8_t kErasedByte = 0xFF;
// The running firmware area that the 33h/10h read returns from.
inline constexpr std::size_t kFirmwareAreaSize = 65536;

// Capabilities of the drive as its MODE SENSE page 2Ah reports them.
//   kCdRw      CD-R write, no DVD read
//   kDvdRom    DVD read, no writes
//   kComboA    DVD read + CD-R write
//   kComboB    as kComboA; the program tells it apart by family letter 'B' (INQUIRY byte 38),
//              which `family` must carry (scenarios default it to "B0")
//   kDvdWriter DVD read, CD-R and DVD-R write
enum class DriveKind { kCdRw, kDvdRom, kComboA, kComboB, kDvdWriter };

// Which memory-read vendor command the drive speaks: A (page 32h, sub 10h, bank in byte 8),
// B (page 38h, sub 11h, bank in byte 9) or both. The other one gets ILLEGAL REQUEST 5/20/00.
enum class MemoryDialect { kA, kB, kBoth };

// The drives answer with the same sense triple the program keeps.
using Sense = TSenseTriple;

// The sense triple as fixed-format sense data (current error 70h, key at byte 2, ASC at 12,
// ASCQ at 13), as the drive returns it and the transports copy it.
inline std::array<std::uint8_t, 18> FixedFormatSense(const Sense& sense) {
  std::array<std::uint8_t, 18> data{};
  data[0] = 0x70;
  data[2] = sense.Key;
  data[7] = 10;  // additional sense length
  data[12] = sense.Asc;
  data[13] = sense.Ascq;
  return data;
}

// Sense triples the virtual drive uses.
inline constexpr Sense kSenseNone{0, 0, 0};
inline constexpr Sense kSenseNoMedium{kSenseKeyNotReady, kAscMediumNotPresent, 0};
inline constexpr Sense kSenseTrayOpen{kSenseKeyNotReady, kAscMediumNotPresent, kAscqTrayOpen};
inline constexpr Sense kSenseBusy{kSenseKeyNotReady, kAscNotReady, kAscqOperationInProgress};
inline constexpr Sense kSenseInvalidOpcode{kSenseKeyIllegalRequest, kAscInvalidOpcode, 0};
inline constexpr Sense kSenseInvalidField{kSenseKeyIllegalRequest, kAscInvalidField, 0};
// The trigger's selector is not accepted.
inline constexpr Sense kSenseParamLength{kSenseKeyIllegalRequest, kAscParameterListLength, 0};
inline constexpr Sense kSenseBadChecksum{kSenseKeyIllegalRequest, kAscInvalidParameter,
                                         kAscqParameterValueInvalid};
// A trigger without staged banks.
inline constexpr Sense kSenseSequenceError{kSenseKeyIllegalRequest, kAscSequenceError, 0};
inline constexpr Sense kSensePowerOnReset{kSenseKeyUnitAttention, kAscPowerOnReset, 0};

// SCSI status bytes as a target reports them.
inline constexpr std::uint8_t kScsiGood = 0x00;
inline constexpr std::uint8_t kScsiCheckCondition = 0x02;
inline constexpr std::uint8_t kScsiBusy = 0x08;

// Which commands a fault applies to.
enum class FaultTarget {
  kCommand,  // CDB byte 0 == opcode, and page (byte 2) / sub-command (byte 5) when given
  kTrigger,  // FlashWrite (5Ah/38h/A0h) with selector >= E0h
  kBank,     // FlashWrite with selector < 8 (only bank `bank` when given)
};

enum class FaultAction {
  kStatus,          // the command ends with `status` (CHECK CONDITION carries `sense`)
  kNeverCompletes,  // ASPI: stays kSsPending, no event; pass-through: 60 s then error 121
  kIoctlError,      // pass-through: DeviceIoControl fails with `error_code`, ScsiStatus `status`
                    // and `sense` written; ASPI: reported as `status`/`sense` like kStatus
};

struct Fault {
  FaultTarget target = FaultTarget::kCommand;
  std::uint8_t opcode = 0;
  std::optional<std::uint8_t> page;  // CDB byte 2
  std::optional<std::uint8_t> sub;   // CDB byte 5
  std::optional<std::uint8_t> bank;  // kBank only
  // 1-based: fire on the n-th matching command only. 0: fire on every match.
  int occurrence = 1;

  FaultAction action = FaultAction::kStatus;
  std::uint8_t status = kScsiCheckCondition;
  Sense sense = kSenseInvalidField;
  std::uint32_t error_code = 0;  // kIoctlError

  // A faulted command does not reach the drive's logic: nothing is staged, triggered or written.

  // Convenience constructors for the common cases.
  static Fault CheckCondition(std::uint8_t opcode, Sense sense, int occurrence = 1);
  static Fault Trigger(Sense sense, int occurrence = 1);
  static Fault NeverCompletes(std::uint8_t opcode, int occurrence = 1);
  static Fault IoctlError(std::uint8_t opcode, std::uint32_t error_code, std::uint8_t status = 0,
                          int occurrence = 1);
};

enum class FirmwareMarker { kOdd, kDesign };  // "OMRALAB ODD" / "OMRALAB Design" (UTF-16LE)

struct DriveConfig {
  // Identity as INQUIRY reports it; texts are padded with spaces / cut to their field width.
  std::string vendor = "OMRA    ";           // 8
  std::string product = "DRV-0001P       ";  // 16
  std::string revision = "1.00";             // 4
  std::array<char, 2> family = {'W', '0'};   // INQUIRY bytes 38-39
  std::string serial;                        // INQUIRY bytes 40-55, the drive's own; none: zeros
  DriveKind kind = DriveKind::kCdRw;
  MemoryDialect dialect = MemoryDialect::kBoth;

  bool medium_present = true;
  bool tray_open = false;

  // The 64 KiB configuration block (38h/A3h). Empty: no block marker, reads as zeros.
  std::vector<std::uint8_t> config_block;
  bool config_block_supported = true;  // false: the read fails with 5/20/00

  // Drive memory, bank by bank (eight banks of 64 KiB): the running firmware's banks. Read with
  // ReadMemoryA/B, written by WriteMemory and by programming after the trigger. A bank is held
  // only once something was written to it: an empty bank reads as erased flash (all FFh).
  std::array<std::vector<std::uint8_t>, kDriveBanks> memory;

  // The running firmware as the 33h/10h read returns it (zero beyond its size).
  std::vector<std::uint8_t> firmware_area;

  // Programming after an accepted trigger: busy (NOT READY 2/04/07) for this long.
  std::uint32_t programming_ms = 20000;
  bool never_returns = false;            // stays busy forever after the trigger
  std::uint32_t tray_open_after_ms = 0;  // after programming the tray reports open this long
  bool unit_attention_after_programming = false;  // first command after programming: 6/29/00
  // A failing flash part: after programming, byte 0 of bank 0 reads with bit 0 flipped.
  bool programming_corrupts = false;

  // Trigger acceptance. The checksum is the 16-bit sum of the staged bytes of banks 0..n-1
  // over the lengths sent (the drive's own 16 bytes at E000h of bank 1 not counted).
  bool check_trigger_checksum = true;
  bool reject_mode4_trigger = false;  // a mode-4 trigger fails 5/24/00; mode 5 is accepted
  bool require_alt_selector = false;  // selector E0h+n fails 5/1A/00; F0h+n is accepted

  std::vector<Fault> faults;

  DriveConfig();

  // Fills every memory bank with `value`.
  void FillDriveMemory(std::uint8_t value);
  // Memory bank `bank`, held in full from now on (FFh where nothing was written yet).
  std::vector<std::uint8_t>& HeldMemoryBank(std::size_t bank);
  // Writes `bytes` into memory bank `bank` at `address` (clipped at the bank's end).
  void SetMemory(std::uint8_t bank, std::uint16_t address, const std::vector<std::uint8_t>& bytes);
  // A configuration block with the marker 55 DD and the region descriptor at bytes 4-8.
  void SetConfigRegion(std::uint8_t bank, std::uint16_t start, std::uint16_t length);
  // Places a firmware marker in UTF-16LE at `offset` of the firmware area (grown as needed).
  void PlaceFirmwareMarker(FirmwareMarker marker, std::size_t offset);
};

// The marker's bytes in UTF-16LE.
std::vector<std::uint8_t> FirmwareMarkerBytes(FirmwareMarker marker);

// Standard INQUIRY data (96 bytes, additional length 5Bh) for an identity: 05 80 00 02 5B,
// vendor 8-15, product 16-31, revision 32-35, family 38-39. Tests place it into bank 0 of a
// firmware so that the drive reports it after programming.
std::array<std::uint8_t, 96> BuildInquiryData(std::string_view vendor, std::string_view product,
                                              std::string_view revision,
                                              std::array<char, 2> family);

}  // namespace omra::sim
