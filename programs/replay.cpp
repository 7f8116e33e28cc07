/*
 * Replays a run recorded at the transport seam against a simulated machine, so the program can run
 * again with no drives attached. LoadRecording turns the JSON lines into a Recording: header
 * fields, the commands, dialog answers and actions, plus every line with its number. Replay reads
 * the system's recorded answers from those lines and builds a sim::VirtualMachine from them. It
 * then answers each command the program sends with the next recorded command, and throws
 * ReplayDivergence as soon as the two differ. Registry and restart calls are served by Calls,
 * which keeps its own cursor in recorded order. CheckFinished is called after the run to check
 * that neither cursor has anything left.
 */
#include "programs/replay.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>

#include "platform/file_read.h"
#include "programs/recording_seam.h"

namespace omra {

namespace {

// Recordings of long runs with every byte read are large, but not this large.
constexpr std::uint64_t kMaxRecordingSize = 256ull * 1024 * 1024;
// SCSI CHECK CONDITION status: Answer hands back the recorded sense only when the status equals
// this.
constexpr std::uint8_t kScsiCheckConditionStatus = 2;

using Json = nlohmann::json;

// Accepts upper and lower case digits. `line` is used only in the error message.
std::uint8_t HexDigit(char c, std::size_t line) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  throw RecordingError("line " + std::to_string(line) + ": not a hex digit in the data");
}

// "12 00 0A" or "12000A".
std::vector<std::uint8_t> HexBytes(const std::string& text, std::size_t line) {
  // Spaces are dropped first, so "12 00 0A" and "12000A" both give {0x12, 0x00, 0x0A}. Any other
  // separator is rejected by HexDigit, and empty text gives no bytes.
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  // An odd count would leave half a byte, so the whole line is refused.
  if (digits.size() % 2 != 0) {
    throw RecordingError("line " + std::to_string(line) + ": an odd number of hex digits");
  }
  std::vector<std::uint8_t> bytes(digits.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The first digit of each pair is the high nibble: "0A" gives 0x0A.
    bytes[i] = static_cast<std::uint8_t>(HexDigit(digits[2 * i], line) << 4 |
                                         HexDigit(digits[2 * i + 1], line));
  }
  return bytes;
}

// Reads a required key. A missing key and a nlohmann type error both become a RecordingError that
// names the line.
template <typename T>
T Field(const Json& object, const char* key, std::size_t line) {
  const auto it = object.find(key);
  if (it == object.end()) {
    throw RecordingError("line " + std::to_string(line) + ": no \"" + key + "\"");
  }
  try {
    return it->get<T>();
  } catch (const Json::exception&) {
    throw RecordingError("line " + std::to_string(line) + ": \"" + key + "\" has the wrong type");
  }
}

// The fallback applies only when the key is absent; a key that is present with the wrong type
// still throws.
template <typename T>
T FieldOr(const Json& object, const char* key, T fallback, std::size_t line) {
  return object.contains(key) ? Field<T>(object, key, line) : fallback;
}

// The one-line text of a command used in divergence messages. The data digest is appended only
// when it is non-empty, which in practice means commands that send data.
std::string Describe(const std::string& path, const std::string& device, const std::string& cdb,
                     unsigned direction, std::uint32_t length, const std::string& digest) {
  std::string text = path + " " + device + " [" + cdb + "] dir " + std::to_string(direction) +
                     " len " + std::to_string(length);
  if (!digest.empty()) text += " data " + digest;
  return text;
}

std::string Describe(const RecordedCommand& c) {
  return Describe(c.path, c.device, c.cdb, c.direction, c.length, c.out_digest);
}

// Gives the CDB in the same hex form as the recorded "cdb" field, so Answer compares CDBs as plain
// strings.
std::string CdbText(const sim::TraceEntry& entry) {
  return sim::CdbHex(entry);
}

}  // namespace

// The file is read whole, up to 256 MiB, and split on '\n'. Line numbers count blank lines too, so
// every message points at the real line in the file.
Recording LoadRecording(const std::string& path) {
  const BoundedRead read = ReadBoundedFile(path, kMaxRecordingSize);
  if (!read.ok) throw RecordingError(read.reason);
  Recording recording;
  recording.path = path;
  // Sets up the action list even when the recording holds no action lines.
  recording.script.actions.emplace();
  const std::string text(read.bytes.begin(), read.bytes.end());
  std::size_t start = 0;
  std::size_t number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line with no final newline is still read.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    // Blank lines are skipped but still counted.
    if (line.empty()) continue;
    Json object;
    try {
      object = Json::parse(line);
    } catch (const Json::exception&) {
      throw RecordingError("line " + std::to_string(number) + ": not a JSON object");
    }
    if (!object.is_object()) {
      throw RecordingError("line " + std::to_string(number) + ": not a JSON object");
    }
    const std::string event = Field<std::string>(object, "ev", number);
    // The header must be the first line: a "scenario" event with a "recording" field whose format
    // equals kRecordingFormat. A plain transcript has no such field and is refused here.
    if (number == 1) {
      if (event != "scenario" || !object.contains("recording")) {
        throw RecordingError("line 1: not a recording (a transcript has no recording header)");
      }
      if (Field<int>(object, "recording", number) != kRecordingFormat) {
        throw RecordingError("line 1: recording format " +
                             std::to_string(Field<int>(object, "recording", number)) +
                             ", this program reads " + std::to_string(kRecordingFormat));
      }
      recording.name = Field<std::string>(object, "name", number);
      recording.program = FieldOr<std::string>(object, "program", "", number);
      recording.mode = FieldOr<std::string>(object, "mode", "update", number);
      recording.nt_family = Field<bool>(object, "nt_family", number);
      recording.system_directory = FieldOr<std::string>(object, "system_directory", "", number);
      recording.slot1 = FieldOr<std::string>(object, "slot1", "", number);
      recording.slot2 = FieldOr<std::string>(object, "slot2", "", number);
    } else if (event == "command") {
      RecordedCommand c;
      c.line = number;
      c.path = Field<std::string>(object, "path", number);
      c.device = Field<std::string>(object, "device", number);
      c.cdb = Field<std::string>(object, "cdb", number);
      c.direction = Field<std::uint8_t>(object, "dir", number);
      c.length = Field<std::uint32_t>(object, "len", number);
      c.status = Field<std::uint8_t>(object, "status", number);
      // The sense must be exactly three bytes; they are kept for Answer, which returns them on
      // CHECK CONDITION.
      const auto sense = HexBytes(Field<std::string>(object, "sense", number), number);
      if (sense.size() != 3) {
        throw RecordingError("line " + std::to_string(number) + ": a sense of three bytes");
      }
      std::copy(sense.begin(), sense.end(), c.sense);
      c.completed = Field<bool>(object, "completed", number);
      c.ioctl_error = Field<std::uint32_t>(object, "ioctl_error", number);
      c.ms = FieldOr<std::uint64_t>(object, "ms", 0, number);
      c.pending = FieldOr<bool>(object, "pending", false, number);
      c.target_status = FieldOr<std::uint8_t>(object, "target_status", 0, number);
      c.transferred = FieldOr<std::uint32_t>(object, "transferred", 0, number);
      // The data may be shorter than `transferred`; Answer fills the rest of the buffer with
      // zeros.
      c.data = HexBytes(FieldOr<std::string>(object, "data", "", number), number);
      c.out_digest = FieldOr<std::string>(object, "out_digest", "", number);
      // Recordings made before the count of data sent was kept: all of it was carried.
      c.sent = FieldOr<std::uint32_t>(object, "sent", c.length, number);
      // Keeps data.size() <= transferred <= length. For example, len 36, transferred 36 and 20
      // data bytes passes, while 40 data bytes would fail.
      if (c.data.size() > c.transferred || c.transferred > c.length) {
        throw RecordingError("line " + std::to_string(number) +
                             ": more data than the command transferred");
      }
      // Data sent can never exceed the command's length. The fallback of `length` always satisfies
      // this.
      if (c.sent > c.length) {
        throw RecordingError("line " + std::to_string(number) +
                             ": more data carried than the command sent");
      }
      recording.commands.push_back(std::move(c));
    } else if (event == "box") {
      // Only "ok" and "cancel" are scripted; any other recorded answer adds nothing to the script.
      const std::string answer = Field<std::string>(object, "answer", number);
      if (answer == "ok") recording.script.answers.push_back(kIdOk);
      if (answer == "cancel") recording.script.answers.push_back(kIdCancel);
    } else if (event == "action") {
      recording.script.actions->push_back(Field<std::string>(object, "name", number));
    }
    // Every line is kept with its number, header and unknown events included. Calls and the Replay
    // constructor both scan this list.
    recording.lines.emplace_back(number, std::move(object));
  }
  // No lines were counted, which happens only when the text is empty.
  if (number == 0) throw RecordingError("the file is empty");
  return recording;
}

// Compares the slot names from the header with what this run carries, using SlotName in both
// cases. The first slot that differs produces the message; an empty result means both slots match.
std::string ImagesMismatch(const Recording& recording, const TImageSlots& images) {
  const std::pair<const std::string*, const std::uint8_t*> slots[] = {
      {&recording.slot1, images.Slot1}, {&recording.slot2, images.Slot2}};
  for (int i = 0; i < 2; ++i) {
    const std::string carried = SlotName(slots[i].second);
    if (carried != *slots[i].first) {
      return "the recording was made with slot " + std::to_string(i + 1) + " '" +
             *slots[i].first + "', this run carries '" + carried + "'";
    }
  }
  return {};
}

// The registry and restart calls, answered in the recorded order.
class Replay::Calls : public IRegistry, public IRestart {
 public:
  // Keeps only registry and restart lines, in file order. Commands and other events interleaved
  // with them therefore do not affect the order of these calls.
  explicit Calls(const Recording& recording) : recording_(recording) {
    static const char* const kEvents[] = {"reg_open",  "reg_subkeys",        "reg_read", "reg_write",
                                          "reg_close", "shutdown_privilege", "restart"};
    for (const auto& [line, object] : recording.lines) {
      const std::string event = object.value("ev", "");
      if (std::find(std::begin(kEvents), std::end(kEvents), event) != std::end(kEvents)) {
        calls_.emplace_back(line, object);
      }
    }
  }

  // Returns the recorded key handle, so the program's later calls pass the same handle the
  // recording holds and match it.
  SysHandle OpenKey(SysHandle parent, const std::string& path) override {
    const Json& call = Next("reg_open", "open the key '" + path + "'");
    Expect(call, call.value("parent", -1) == static_cast<long long>(parent) &&
                     call.value("path", "") == path,
           "open the key '" + path + "'");
    return static_cast<SysHandle>(call.value("key", 0LL));
  }
  std::vector<std::string> SubKeyNames(SysHandle key) override {
    const Json& call = Next("reg_subkeys", "list the sub-keys of key " + std::to_string(key));
    Expect(call, call.value("key", -1LL) == static_cast<long long>(key),
           "list the sub-keys of key " + std::to_string(key));
    return call.value("names", std::vector<std::string>{});
  }
  // The value is written only on a recorded "ok" and only when `out` is non-null.
  RegRead ReadString(SysHandle key, const std::string& name, std::string* out) override {
    const Json& call = Read(key, name);
    const RegRead result = Result(call);
    if (result == RegRead::kOk && out != nullptr) *out = call.value("value", "");
    return result;
  }
  RegRead ReadBinaryByte(SysHandle key, const std::string& name, std::uint8_t* out) override {
    const Json& call = Read(key, name);
    const RegRead result = Result(call);
    if (result == RegRead::kOk && out != nullptr) {
      // A missing value reads as "00". Only the first byte is used, and 0 is used if there are
      // none.
      const auto bytes = HexBytes(call.value("value", "00"), 0);
      *out = bytes.empty() ? 0 : bytes[0];
    }
    return result;
  }
  // The byte written must be exactly one recorded byte with the same value. The result is the
  // recorded "ok", which is false when absent.
  bool WriteBinaryByte(SysHandle key, const std::string& name, std::uint8_t value) override {
    const std::string what = "write '" + name + "' of key " + std::to_string(key);
    const Json& call = Next("reg_write", what);
    const auto bytes = HexBytes(call.value("value", ""), 0);
    Expect(call,
           call.value("key", -1LL) == static_cast<long long>(key) &&
               call.value("name", "") == name && bytes.size() == 1 && bytes[0] == value,
           what);
    return call.value("ok", false);
  }
  void CloseKey(SysHandle key) override {
    const Json& call = Next("reg_close", "close key " + std::to_string(key));
    Expect(call, call.value("key", -1LL) == static_cast<long long>(key),
           "close key " + std::to_string(key));
  }
  // Both restart calls return the recorded outcome, which is false when "ok" is absent.
  bool EnableShutdownPrivilege() override {
    return Next("shutdown_privilege", "ask for the shutdown privilege").value("ok", false);
  }
  bool RequestReboot() override { return Next("restart", "request a restart").value("ok", false); }

  // The run ended while recorded registry or restart calls were still unconsumed. The message
  // names the first of them.
  void CheckFinished() const {
    if (next_ < calls_.size()) {
      throw ReplayDivergence{Where(calls_[next_].first) + ": the run ended; the recording still has " +
                             calls_[next_].second.dump()};
    }
  }

 private:
  std::string Where(std::size_t line) const {
    return recording_.path + " line " + std::to_string(line);
  }
  // A single cursor covers all kinds of call. If the program makes a different kind of call than
  // the next recorded one, that is a divergence, even if a matching call appears later. The cursor
  // advances only when the event matches.
  const Json& Next(const std::string& event, const std::string& what) {
    if (next_ >= calls_.size()) {
      throw ReplayDivergence{recording_.path + ": the program went on to " + what +
                             " after the recording's last call of this kind"};
    }
    const auto& [line, call] = calls_[next_];
    if (call.value("ev", "") != event) {
      throw ReplayDivergence{Where(line) + ": the recording has " + call.dump() +
                             ", the program went on to " + what};
    }
    ++next_;
    return call;
  }
  // Reports the line of calls_[next_ - 1], which is valid because it is only called after Next has
  // advanced the cursor.
  void Expect(const Json& call, bool same, const std::string& what) const {
    if (!same) {
      throw ReplayDivergence{Where(calls_[next_ - 1].first) + ": the recording has " +
                             call.dump() + ", the program went on to " + what};
    }
  }
  const Json& Read(SysHandle key, const std::string& name) {
    const std::string what = "read '" + name + "' of key " + std::to_string(key);
    const Json& call = Next("reg_read", what);
    Expect(call,
           call.value("key", -1LL) == static_cast<long long>(key) && call.value("name", "") == name,
           what);
    return call;
  }
  // Any result other than "ok" or "wrong_type", including none at all, reads as kMissing.
  static RegRead Result(const Json& call) {
    const std::string result = call.value("result", "");
    if (result == "ok") return RegRead::kOk;
    if (result == "wrong_type") return RegRead::kWrongType;
    return RegRead::kMissing;
  }

  const Recording& recording_;
  // Each entry pairs the file line number with its JSON object.
  std::vector<std::pair<std::size_t, Json>> calls_;
  std::size_t next_ = 0;
};

// The machine takes the recorded OS family. The system directory is set only when the recording
// names one.
Replay::Replay(const Recording& recording, std::function<void(std::uint32_t)> pause)
    : recording_(recording),
      pause_(std::move(pause)),
      machine_(std::make_unique<sim::VirtualMachine>(recording.nt_family)),
      calls_(std::make_unique<Calls>(recording)) {
  sim::VirtualMachine& machine = *machine_;
  if (!recording.system_directory.empty()) {
    machine.system().SetSystemDirectory(recording.system_directory);
  }
  // The machine as the program found it: which letters are drives, which devices open, the
  // ASPI library and its devices, the system's error texts.
  bool aspi_loaded = false;
  // Every line is scanned before the first command, so the machine's state is fixed ahead of time
  // rather than changing while the replay runs.
  for (const auto& [line, object] : recording.lines) {
    const std::string event = object.value("ev", "");
    if (event == "drive_type") {
      const std::string root = object.value("root", "");
      const auto type = object.value("type", 0u);
      // Roots look like "D:\" (three characters), and root[0] is the letter. A CD-ROM type adds a
      // default drive once per letter; any other type only sets what the letter reports.
      if (root.size() != 3) continue;
      if (type == kDriveCdrom) {
        if (machine.DriveAtLetter(root[0]) == nullptr) {
          machine.AddDriveAtLetter(root[0], sim::DriveConfig{});
        }
      } else {
        machine.nt().SetLetterType(root[0], type);
      }
    } else if (event == "open") {
      const std::string device = object.value("device", "");
      // Device names look like "\\.\D:" (six characters), and device[4] is the letter. A failed
      // open replays its recorded error, with access denied as the default.
      if (device.size() != 6) continue;
      if (!object.value("ok", true)) {
        machine.nt().SetOpenFails(device[4], true, object.value("error", kErrorAccessDenied));
      } else if (!object.value("display", "").empty()) {
        machine.nt().SetDisplayName(device[4], object.value("display", ""));
      }
    } else if (event == "claim" && !object.value("ok", true)) {
      const std::string device = object.value("device", "");
      if (!device.empty()) machine.nt().SetHeldElsewhere(device[0]);
    } else if (event == "error_text") {
      machine.nt().SetErrorText(object.value("code", 0u), object.value("text", ""));
    } else if (event == "aspi_load") {
      // True if any load succeeded. Entry points recorded as absent are removed from the simulated
      // library.
      aspi_loaded = aspi_loaded || object.value("ok", false);
      if (object.value("ok", false)) {
        if (!object.value("support_info", true)) machine.aspi().RemoveEntryPoint("GetASPI32SupportInfo");
        if (!object.value("send_command", true)) machine.aspi().RemoveEntryPoint("SendASPI32Command");
      }
    } else if (event == "aspi_support") {
      // Only the low byte of the recorded support value is used, as the host adapter count.
      machine.aspi().SetHostAdapterCount(static_cast<int>(object.value("value", 0u) & 0xFF));
    } else if (event == "aspi_device" && object.value("status", 0u) == kSsComp) {
      const sim::AspiAddress address{object.value("ha", std::uint8_t{0}),
                                     object.value("target", std::uint8_t{0}),
                                     object.value("lun", std::uint8_t{0})};
      const auto type = object.value("type", std::uint8_t{0});
      if (type == 5) {
        if (machine.DriveAtAspi(address) == nullptr) machine.AddDriveAtAspi(address, {});
      } else {
        machine.AddAspiDevice(address, type);
      }
    } else if (event == "keep_awake" && !object.value("ok", true)) {
      // The recorded reason is matched by name against the four failure kinds. A reason matching
      // none of them leaves the machine kept awake.
      for (const AwakeFailure failure : {AwakeFailure::kNoBus, AwakeFailure::kNoAnswer,
                                         AwakeFailure::kNoLibrary, AwakeFailure::kRefused}) {
        if (object.value("reason", "") == AwakeFailureName(failure)) {
          machine.span().SetNotKeptAwake(NotKeptAwake{failure, object.value("refusal", "")});
        }
      }
    } else if (event == "aspi_event") {
      // Any aspi_event or aspi_wait line makes every event creation or wait fail, whatever the
      // line holds.
      machine.aspi().SetEventCreationFails(true);
    } else if (event == "aspi_wait") {
      machine.aspi().SetWaitFails(true);
    }
  }
  // A run outside the NT family that never loaded ASPI is replayed with the library missing.
  if (!recording.nt_family && !aspi_loaded) {
    machine.aspi().SetLibraryState(sim::AspiLibraryState::kMissing);
  }
  // Every command the simulated drives receive is routed to Answer, which reads this object's
  // recorded commands.
  machine.SetResponder(
      [this](const sim::TraceEntry& entry, std::uint8_t* buffer) { return Answer(entry, buffer); });
}

Replay::~Replay() = default;

IRegistry& Replay::registry() {
  return *calls_;
}

IRestart& Replay::restart() {
  return *calls_;
}

// Leftover commands are reported before leftover registry or restart calls.
void Replay::CheckFinished() const {
  if (next_command_ < recording_.commands.size()) {
    const RecordedCommand& c = recording_.commands[next_command_];
    throw ReplayDivergence{recording_.path + " line " + std::to_string(c.line) +
                           ": the run ended; the recording still has " + Describe(c)};
  }
  calls_->CheckFinished();
}

// For commands that send data, the digest covers `entry.length` bytes of the buffer and must equal
// the recorded out_digest. For example, a 512-byte write with even one byte changed diverges.
// Path, device, CDB, direction and length must all match as well.
sim::CommandResult Replay::Answer(const sim::TraceEntry& entry, std::uint8_t* buffer) {
  const std::string digest = entry.direction == kSrbDirOut && buffer != nullptr
                                 ? DataDigest(buffer, entry.length)
                                 : std::string();
  const std::string sent =
      Describe(entry.path, entry.device, CdbText(entry), entry.direction, entry.length, digest);
  if (next_command_ >= recording_.commands.size()) {
    throw ReplayDivergence{recording_.path + ": the program sent " + sent +
                           " after the recording's last command"};
  }
  const RecordedCommand& c = recording_.commands[next_command_];
  const bool same = c.path == entry.path && c.device == entry.device && c.cdb == CdbText(entry) &&
                    c.direction == entry.direction && c.length == entry.length &&
                    (c.direction != kSrbDirOut || c.out_digest == digest);
  if (!same) {
    throw ReplayDivergence{recording_.path + " line " + std::to_string(c.line) +
                           ": the recording has " + Describe(c) + ", the program sent " + sent};
  }
  ++next_command_;

  sim::CommandResult result;
  // A command that never completed returns no data and no status.
  if (!c.completed) {
    result.outcome = sim::CommandResult::Outcome::kNeverCompletes;
    return result;
  }
  // Copies the recorded data, then zero-fills up to `transferred`. With transferred 36 and 20 data
  // bytes, bytes 20 to 35 become 0 and bytes past 36 are left untouched.
  if (c.direction == kSrbDirIn && buffer != nullptr) {
    std::copy(c.data.begin(), c.data.end(), buffer);
    std::fill(buffer + c.data.size(), buffer + c.transferred, std::uint8_t{0});
  }
  // For data sent, the count is the number of bytes the drive took, which may be less than
  // `length`.
  result.transferred = c.direction == kSrbDirOut ? c.sent : c.transferred;
  // ASPI commands return the target status and complete after the recorded time when pending. The
  // pass-through path instead replays the status and the ioctl error.
  if (c.path == "aspi") {
    result.status = c.target_status;
    if (c.pending) result.complete_after_ms = static_cast<std::uint32_t>(c.ms);
  } else {
    result.status = c.status;
    if (c.ioctl_error != 0) {
      result.outcome = sim::CommandResult::Outcome::kIoctlError;
      result.error_code = c.ioctl_error;
    }
    // The pass-through path waits for the command: the time it took passes here.
    if (c.ms > 0) {
      // Advances the simulated clock, and calls the optional pause callback with the same number
      // of milliseconds.
      machine_->clock().Advance(c.ms);
      if (pause_) pause_(static_cast<std::uint32_t>(c.ms));
    }
  }
  // Sense is returned only with CHECK CONDITION, so other statuses carry none even when the line
  // recorded some.
  if (result.status == kScsiCheckConditionStatus) {
    result.sense = sim::Sense{c.sense[0], c.sense[1], c.sense[2]};
  }
  return result;
}

}  // namespace omra
