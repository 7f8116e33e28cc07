#pragma once
// The commands that only read: what a look at a drive may send without changing it. Everything
// else (the bank writes, the trigger, memory writes, stopping or ejecting) is refused by
// ReadOnlyGate before it reaches the transport.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "atapi/tatapi.h"

namespace omra {

struct ReadOnlyCommand {
  const char* name;
  std::uint8_t opcode;               // command block byte 0
  std::optional<std::uint8_t> page;  // byte 2, for the commands on the 5Ah carrier
  std::optional<std::uint8_t> sub;   // byte 5, for the commands on the 5Ah carrier
  bool vendor;                       // bytes 3-4 carry the vendor signature
  std::uint8_t direction;            // kDirNone or kDirIn
};

// The one table of commands a read-only look may send.
inline constexpr std::array<ReadOnlyCommand, 9> kReadOnlyCommands = {{
    {"TEST UNIT READY", 0x00, std::nullopt, std::nullopt, false, kDirNone},
    {"INQUIRY", 0x12, std::nullopt, std::nullopt, false, kDirIn},
    {"REQUEST SENSE", 0x03, std::nullopt, std::nullopt, false, kDirIn},
    {"MODE SENSE (10) capabilities", 0x5A, 0x2A, 0x00, false, kDirIn},
    {"GET EVENT STATUS", 0x4A, std::nullopt, std::nullopt, false, kDirIn},
    {"ReadMemoryA", 0x5A, 0x32, 0x10, true, kDirIn},
    {"ReadMemoryB", 0x5A, 0x38, 0x11, true, kDirIn},
    {"ReadConfigBlock", 0x5A, 0x38, 0xA3, true, kDirIn},
    {"ReadFirmwareArea", 0x5A, 0x33, 0x10, true, kDirIn},
}};

// The table's row for a command block going out in `direction`; null when it is not in the
// table.
const ReadOnlyCommand* FindReadOnlyCommand(const std::uint8_t* cdb, std::uint8_t direction);

// "5A 00 38 4F 46 A0 05 00 ...": a command block as the report names one.
std::string CdbText(const Cdb& cdb);

// A command gate for TAtapi that lets only the table's commands through. Once it has refused a
// command it refuses every later one too: a look that went wrong sends nothing more.
class ReadOnlyGate {
 public:
  bool Allows(const Cdb& cdb, std::uint8_t direction);
  CommandGate AsGate() {
    return [this](const Cdb& cdb, std::uint8_t direction) { return Allows(cdb, direction); };
  }
  bool Refused() const { return refused_.has_value(); }
  // The first command refused.
  const std::optional<Cdb>& FirstRefused() const { return refused_; }

 private:
  std::optional<Cdb> refused_;
};

}  // namespace omra
