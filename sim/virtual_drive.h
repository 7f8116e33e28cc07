#pragma once
// One of the maker's drives as its firmware behaves, at command-block level.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/drive_config.h"
#include "sim/virtual_clock.h"

namespace omra::sim {

// Direction of a command, with the ASPI flag values.
inline constexpr std::uint8_t kSimDirNone = 0;
inline constexpr std::uint8_t kSimDirIn = 8;
inline constexpr std::uint8_t kSimDirOut = 16;

struct CommandResult {
  enum class Outcome {
    kCompleted,       // status (and sense for CHECK CONDITION) below
    kNeverCompletes,  // the request hangs in the transport
    kIoctlError,      // pass-through: DeviceIoControl fails with error_code
  };
  Outcome outcome = Outcome::kCompleted;
  std::uint8_t status = kScsiGood;  // SCSI status byte
  Sense sense;                      // meaningful with CHECK CONDITION
  std::uint32_t transferred = 0;    // bytes moved
  std::uint32_t error_code = 0;     // kIoctlError
  // ASPI: the request stays pending and completes this long after it was sent, whatever the
  // manager's own completion (a replayed command keeps the time it took).
  std::optional<std::uint32_t> complete_after_ms;
  bool good() const { return outcome == Outcome::kCompleted && status == kScsiGood; }
};

// The identity a drive reports in INQUIRY.
struct DriveIdentity {
  std::string vendor;    // 8
  std::string product;   // 16
  std::string revision;  // 4
  std::array<char, 2> family{};
  friend bool operator==(const DriveIdentity&, const DriveIdentity&) = default;
};

struct MemoryWrite {
  std::uint8_t bank = 0;
  std::uint16_t address = 0;
  std::vector<std::uint8_t> data;
};

struct TriggerRecord {
  std::uint8_t mode = 0;
  std::uint8_t selector = 0;
  std::uint16_t length = 0;
  std::uint16_t checksum = 0;
  bool accepted = false;
  Sense sense;  // why it was refused
  std::uint64_t time_ms = 0;
};

class VirtualDrive {
 public:
  VirtualDrive(DriveConfig config, VirtualClock& clock);

  // Executes one command block (`cdb` of 12 bytes or more, `cdb_length` of them used for
  // nothing but the trace). `direction` 0/8/16; `buffer` holds `length` bytes.
  CommandResult Execute(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer,
                        std::uint32_t length);

  // Fixed-format sense data of the last command (0x70, key at 2, ASC 12, ASCQ 13).
  Sense PendingSense() const { return pending_sense_; }

  // --- state for tests ---
  DriveConfig& config() { return config_; }
  const DriveConfig& config() const { return config_; }
  DriveIdentity Identity() const { return identity_; }
  // The bank bytes received by FlashWrite since the last trigger (nullopt: bank not staged).
  const std::optional<std::vector<std::uint8_t>>& StagedBank(std::size_t bank) const;
  // Drive memory (flash after programming); each bank 64 KiB.
  const std::vector<std::uint8_t>& MemoryBank(std::size_t bank) const;
  const std::vector<MemoryWrite>& MemoryWrites() const { return memory_writes_; }
  const std::vector<TriggerRecord>& Triggers() const { return triggers_; }
  int AcceptedTriggers() const;
  int ProgrammingsFinished() const { return programmings_finished_; }
  bool IsProgramming() const;
  bool TrayOpen() const;
  std::uint64_t ProgrammingEndsAtMs() const { return programming_end_ms_; }

 private:
  struct FaultState {
    Fault fault;
    int matches = 0;
  };

  void Update();
  std::optional<CommandResult> MatchFault(const std::uint8_t* cdb);
  CommandResult Check(Sense sense);
  CommandResult DataIn(const std::uint8_t* data, std::size_t available, std::uint8_t direction,
                       std::uint8_t* buffer, std::uint32_t length);
  // The `held` bytes of `data`, then zeros up to `size` bytes: a fixed-size area of which only a
  // part is held.
  CommandResult PaddedDataIn(const std::uint8_t* data, std::size_t held, std::size_t size,
                             std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length);
  CommandResult Inquiry(const std::uint8_t* cdb, std::uint8_t dir, std::uint8_t* buf,
                        std::uint32_t len);
  CommandResult RequestSense(const std::uint8_t* cdb, std::uint8_t dir, std::uint8_t* buf,
                             std::uint32_t len);
  CommandResult TestUnitReady();
  CommandResult StartStop(const std::uint8_t* cdb);
  CommandResult EventStatus(const std::uint8_t* cdb, std::uint8_t dir, std::uint8_t* buf,
                            std::uint32_t len);
  CommandResult ModeSense(const std::uint8_t* cdb, std::uint8_t dir, std::uint8_t* buf,
                          std::uint32_t len);
  CommandResult Vendor(const std::uint8_t* cdb, std::uint8_t dir, std::uint8_t* buf,
                       std::uint32_t len);
  CommandResult FlashWrite(const std::uint8_t* cdb, std::uint8_t dir, const std::uint8_t* buf,
                           std::uint32_t len);
  CommandResult Trigger(const std::uint8_t* cdb, std::uint8_t dir, std::uint32_t len);
  CommandResult ReadMemory(std::uint8_t bank, std::uint16_t address, std::uint8_t dir,
                           std::uint8_t* buf, std::uint32_t len);
  CommandResult WriteMemory(const std::uint8_t* cdb, std::uint8_t dir, const std::uint8_t* buf,
                            std::uint32_t len);
  std::optional<Sense> NotReadySense() const;

  DriveConfig config_;
  VirtualClock& clock_;
  DriveIdentity identity_;
  std::optional<DriveIdentity> identity_after_programming_;
  std::array<std::optional<std::vector<std::uint8_t>>, kDriveBanks> staged_;
  std::vector<FaultState> faults_;
  std::vector<MemoryWrite> memory_writes_;
  std::vector<TriggerRecord> triggers_;
  Sense pending_sense_;
  bool programming_ = false;
  std::uint64_t programming_end_ms_ = 0;
  std::uint64_t tray_closes_at_ms_ = 0;
  bool unit_attention_ = false;
  int programmings_finished_ = 0;
};

}  // namespace omra::sim
