/*
 * Formats and queries a log of command trace entries. HexBytes renders bytes as uppercase hex, and
 * CdbHex and TraceJson use it to turn one entry into a JSON record with fixed key order. Trace
 * keeps entries in arrival order and tells an optional listener about each new one.
 */
#include "sim/trace.h"

#include <cstdio>

namespace omra::sim {

std::string HexBytes(const std::uint8_t* bytes, std::size_t count) {
  std::string out;
  // Each byte takes two digits plus a separating space, so {0x0A, 0xFF} gives "0A FF".
  out.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    char piece[4];
    std::snprintf(piece, sizeof piece, "%02X", bytes[i]);
    if (i > 0) out += ' ';
    out += piece;
  }
  return out;
}

std::string CdbHex(const TraceEntry& entry) {
  // Clamps cdb_length to the array size so an oversized recorded length never reads past cdb.
  const std::size_t n = entry.cdb_length <= entry.cdb.size() ? entry.cdb_length : entry.cdb.size();
  return HexBytes(entry.cdb.data(), n);
}

nlohmann::ordered_json TraceJson(const TraceEntry& entry) {
  // Key 5, Asc 0x24, Ascq 0 prints as "05 24 00".
  const std::array<std::uint8_t, 3> sense{entry.sense.Key, entry.sense.Asc, entry.sense.Ascq};
  return nlohmann::ordered_json{{"path", entry.path},
                                {"device", entry.device},
                                {"cdb", CdbHex(entry)},
                                {"dir", entry.direction},
                                {"len", entry.length},
                                {"status", entry.status},
                                {"sense", HexBytes(sense.data(), sense.size())},
                                {"completed", entry.completed},
                                {"ioctl_error", entry.ioctl_error}};
}

void Trace::Add(TraceEntry entry) {
  entries_.push_back(std::move(entry));
  // The listener gets the stored element, because entry was moved from.
  if (listener_) listener_(entries_.back());
}

std::vector<TraceEntry> Trace::WithOpcode(std::uint8_t opcode) const {
  std::vector<TraceEntry> out;
  for (const auto& e : entries_) {
    if (e.opcode() == opcode) out.push_back(e);
  }
  return out;
}

std::vector<TraceEntry> Trace::WithVendor(std::uint8_t page, std::uint8_t sub) const {
  std::vector<TraceEntry> out;
  for (const auto& e : entries_) {
    // Page is read from cdb[2] and sub from cdb[5] whatever cdb_length says.
    if (e.opcode() == 0x5A && e.cdb[2] == page && e.cdb[5] == sub) out.push_back(e);
  }
  return out;
}

std::size_t Trace::Count(std::uint8_t opcode) const {
  std::size_t n = 0;
  for (const auto& e : entries_) n += e.opcode() == opcode ? 1 : 0;
  return n;
}

}  // namespace omra::sim
