/*
 * Looks up each outgoing command block in the read-only table by opcode, direction and any page,
 * sub-command and signature the row sets, and builds the gate on that lookup.
 */
#include "atapi/read_only_commands.h"

#include <cstdio>

namespace omra {

const ReadOnlyCommand* FindReadOnlyCommand(const std::uint8_t* cdb, std::uint8_t direction) {
  for (const ReadOnlyCommand& command : kReadOnlyCommands) {
    if (cdb[0] != command.opcode || direction != command.direction) continue;
    // An unset page or sub-command matches any byte.
    if (command.page && cdb[2] != *command.page) continue;
    if (command.sub && cdb[5] != *command.sub) continue;
    if (command.vendor && (cdb[3] != kVendorSignature[0] || cdb[4] != kVendorSignature[1])) {
      continue;
    }
    return &command;
  }
  return nullptr;
}

std::string CdbText(const Cdb& cdb) {
  std::string text;
  for (const std::uint8_t byte : cdb) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", unsigned{byte});
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

bool ReadOnlyGate::Allows(const Cdb& cdb, std::uint8_t direction) {
  if (refused_) return false;
  if (FindReadOnlyCommand(cdb.data(), direction) != nullptr) return true;
  // Only reached before the first refusal, so the block kept is always the first one refused.
  refused_ = cdb;
  return false;
}

}  // namespace omra
