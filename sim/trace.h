#pragma once
// The record of every command that reached a virtual drive, in order, with its virtual time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "sim/drive_config.h"

namespace omra::sim {

struct TraceEntry {
  std::string path;    // "aspi" or "sptd"
  std::string device;  // "D:" on the pass-through path, "ha:target:lun" on ASPI
  std::array<std::uint8_t, 16> cdb{};
  std::uint8_t cdb_length = 12;
  std::uint8_t direction = 0;  // 0 none, 8 in, 16 out
  std::uint32_t length = 0;
  // The status as the transport reports it: the final SRB_Status on ASPI (1 done, 4 error, ...),
  // ScsiStatus on the pass-through path (0 good, 2 CHECK CONDITION, 8 BUSY). For a request that
  // never completes: 0.
  std::uint8_t status = 0;
  Sense sense;                    // the sense of a CHECK CONDITION, else zeros
  bool completed = true;          // false: the request never completed
  std::uint32_t ioctl_error = 0;  // pass-through: the DeviceIoControl error, 0 when it succeeded
  std::uint64_t time_ms = 0;      // virtual time when the command was issued
  std::uint8_t opcode() const { return cdb[0]; }
};

// "12 00 00 00 32 00 00 00 00 00 00 00": the first cdb_length bytes in upper-case hex.
std::string CdbHex(const TraceEntry& entry);
std::string HexBytes(const std::uint8_t* bytes, std::size_t count);
// The fields of a "command" line of a transcript (see docs/transcript-format.md).
nlohmann::ordered_json TraceJson(const TraceEntry& entry);

class Trace {
 public:
  using Listener = std::function<void(const TraceEntry&)>;

  void Add(TraceEntry entry);
  const std::vector<TraceEntry>& Entries() const { return entries_; }
  void Clear() { entries_.clear(); }
  // Called for every entry as it is added (the program's transcript interleaves them).
  void SetListener(Listener listener) { listener_ = std::move(listener); }

  std::vector<TraceEntry> WithOpcode(std::uint8_t opcode) const;
  // Vendor commands (5Ah) of one page and sub-command.
  std::vector<TraceEntry> WithVendor(std::uint8_t page, std::uint8_t sub) const;
  std::size_t Count(std::uint8_t opcode) const;

 private:
  std::vector<TraceEntry> entries_;
  Listener listener_;
};

}  // namespace omra::sim
