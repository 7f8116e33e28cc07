/*
 * Builds the recording of a run. Wrappers around the pass-through, ASPI, registry and restart
 * seams pass each call to the real one and write what it did into one shared Transcript, and
 * RunRecording bundles them into the Platform the program runs on. Drive commands become command
 * events with their command block, status, three sense bytes and, for reads, the returned data in
 * hex, with serials masked unless kept. Writes keep only a digest of the data sent. An ASPI
 * command can finish after its send returns, so RecordingAspi holds one pending command and writes
 * it later.
 */
#include "programs/recording_seam.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pass_through_request.h"
#include "programs/version.h"

namespace omra {

namespace {

// SCSI opcode and fields that serial masking keys on: the INQUIRY opcode, its vital-product-data
// bit in byte 1, and the unit serial number page asked for in byte 2. Status 2 is CHECK CONDITION,
// the status under which sense data is read.
constexpr std::uint8_t kOpInquiry = 0x12;
constexpr std::uint8_t kEvpd = 0x01;
constexpr std::uint8_t kUnitSerialPage = 0x80;
constexpr std::uint8_t kScsiStatusCheckCondition = 2;

// "12 00 00 00 32 00": the command block as the transcript writes it.
std::string SpacedHex(const std::uint8_t* bytes, std::size_t count) {
  // Each byte becomes two uppercase digits, with a space before all but the first. An empty block
  // gives an empty string.
  std::string text;
  char digits[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += digits;
  }
  return text;
}

// The data a drive returned, without spaces; the zeros at its end are left out (the replay
// fills them in up to the length transferred).
std::string DataHex(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0 && bytes[count - 1] == 0) --count;
  // Fills two characters per byte from the digit table, high nibble first. Bytes 00 1F 00 00 trim
  // to 00 1F and give "001F"; all-zero data gives an empty string.
  std::string text(count * 2, '0');
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < count; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return text;
}

// Writes an ASPI address as adapter:target:lun, such as 1:0:0. Three values up to 255 and two
// colons need at most 12 characters, which fits the buffer.
std::string DeviceOfAddress(std::uint8_t ha, std::uint8_t target, std::uint8_t lun) {
  char text[16];
  std::snprintf(text, sizeof text, "%u:%u:%u", ha, target, lun);
  return text;
}

// The data returned, masked where it holds a serial number unless serials are kept; adds the
// "data" and "masked" fields.
void AddReturnedData(TranscriptFields& extra, const std::uint8_t* cdb, const std::uint8_t* buffer,
                     std::size_t transferred, bool keep_serials) {
  // Adds nothing for a null buffer or an empty transfer. Masking works on a copy, so the program's
  // buffer keeps the real bytes. Each range is zeroed and listed as first-last, so a 96-byte
  // standard inquiry gives "36-37,40-55". A masked tail, such as the serial page's, then drops out
  // of the hex as trailing zeros.
  if (buffer == nullptr || transferred == 0) return;
  std::vector<std::uint8_t> data(buffer, buffer + transferred);
  std::string masked;
  if (!keep_serials) {
    for (const auto& [first, last] : SerialRanges(cdb, transferred)) {
      std::fill(data.begin() + static_cast<std::ptrdiff_t>(first),
                data.begin() + static_cast<std::ptrdiff_t>(last) + 1, std::uint8_t{0});
      if (!masked.empty()) masked += ',';
      masked += std::to_string(first) + "-" + std::to_string(last);
    }
  }
  extra.Text("data", DataHex(data.data(), data.size()));
  if (!masked.empty()) extra.Text("masked", masked);
}

// Fields shared by both transports. Status is the SCSI status for pass-through and the request
// block's status for ASPI, and ioctl_error is always 0 for ASPI.
TranscriptFields CommandFields(const std::string& path, const std::string& device,
                               const std::uint8_t* cdb, std::size_t cdb_length,
                               std::uint8_t direction, std::uint32_t length, std::uint8_t status,
                               const std::uint8_t sense[3], bool completed,
                               std::uint32_t ioctl_error) {
  TranscriptFields fields;
  fields.Text("path", path)
      .Text("device", device)
      .Text("cdb", SpacedHex(cdb, cdb_length))
      .Unsigned("dir", direction)
      .Unsigned("len", length)
      .Unsigned("status", status)
      .Text("sense", SpacedHex(sense, 3))
      .Bool("completed", completed)
      .Unsigned("ioctl_error", ioctl_error);
  return fields;
}

}  // namespace

// Hashes the bytes 64 bits wide, xor then multiply, one byte per step, and prints 16 lowercase hex
// digits. The transcript holds this instead of the data a write sends. Zero bytes print the
// starting constant itself.
std::string DataDigest(const std::uint8_t* data, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 0x100000001b3ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Returns inclusive byte ranges clipped to what was transferred: a range starting at or past the
// end is dropped, and one running past it is cut. A 50-byte standard INQUIRY gives 36-37 and
// 40-49, while 38 bytes give only 36-37. The serial page masks from byte 4 to the last byte, and 4
// bytes or fewer mask nothing. Any other opcode gives no ranges.
std::vector<std::pair<std::size_t, std::size_t>> SerialRanges(const std::uint8_t* cdb,
                                                               std::size_t transferred) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  if (cdb[0] != kOpInquiry) return ranges;
  const auto add = [&](std::size_t first, std::size_t last) {
    if (first >= transferred) return;
    ranges.emplace_back(first, std::min(last, transferred - 1));
  };
  if ((cdb[1] & kEvpd) == 0) {
    // Bytes 38-39 are the family code, which the program reads; the rest of the vendor-specific
    // area is where drives keep their serial number.
    add(36, 37);
    add(40, 55);
  } else if (cdb[2] == kUnitSerialPage) {
    add(4, transferred - 1);
  }
  return ranges;
}

// Returns empty for a missing slot or one without the image magic. Otherwise it gives the label
// with trailing spaces and NULs cut, a slash, and the checksum in at least four uppercase hex
// digits. A label of only spaces and NULs makes npos + 1 wrap to 0, so the name starts with the
// slash.
std::string SlotName(const std::uint8_t* slot) {
  if (slot == nullptr || !HasImageMagic(slot)) return "";
  TImageInfo info;
  LoadImageHeader(slot, info);
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%04X", info.Checksum);
  // What names the image without its firmware: the label and the header's checksum.
  std::string label(info.Label, sizeof info.Label);
  label.erase(label.find_last_not_of(std::string(" \0", 2)) + 1);
  return label + "/" + checksum;
}

// Writes a keep_awake event with ok false, the failure's name and the notice text, plus the
// refusal as an extra field. It goes to audience kAll, unlike the seam events below.
void WriteNotKeptAwake(Transcript& transcript, const NotKeptAwake& why) {
  const TranscriptFields refusal = TranscriptFields().Text("refusal", why.refusal);
  transcript.Write("keep_awake",
                   TranscriptFields()
                       .Bool("ok", false)
                       .Text("reason", AwakeFailureName(why.failure))
                       .Text("text", NotKeptAwakeNotice(why)),
                   Audience::kAll, &refusal);
}

// The header is written as a scenario event. Name and version are its fields; the format number,
// system facts, serial policy and both image slot names are its extras.
void WriteRecordingHeader(Transcript& transcript, const RecordingHeader& header) {
  TranscriptFields extra;
  extra.Int("recording", kRecordingFormat)
      .Text("program", header.program)
      .Text("mode", header.mode)
      .Text("os", header.os)
      .Text("transport", header.transport)
      .Bool("nt_family", header.nt_family)
      .Text("system_directory", header.system_directory)
      .Text("serials", header.serials ? "kept" : "masked");
  extra.Text("slot1", SlotName(header.images.Slot1)).Text("slot2", SlotName(header.images.Slot2));
  transcript.Write("scenario",
                   TranscriptFields().Text("name", header.name).Text("version", ProgramVersion()),
                   Audience::kAll, &extra);
}

// --- pass-through ------------------------------------------------------------------------

std::uint32_t RecordingNtIo::QueryDriveType(const std::string& root_path) {
  // Each pass-through and ASPI event from here on is written for the kRecordings audience.
  const std::uint32_t type = inner_.QueryDriveType(root_path);
  transcript_.Write("drive_type", TranscriptFields().Text("root", root_path).Unsigned("type", type),
                    Audience::kRecordings);
  return type;
}

// Only a successful open enters devices_, keyed by handle with the seam's name. A failed open logs
// the inner error instead.
SysHandle RecordingNtIo::OpenDevice(const std::string& device_name) {
  const SysHandle handle = inner_.OpenDevice(device_name);
  TranscriptFields fields;
  fields.Text("device", device_name);
  if (handle == kInvalidHandle) {
    fields.Bool("ok", false).Unsigned("error", inner_.GetLastError());
  } else {
    // Commands name the device as the seam does ("D:"), on every system, so that a replay
    // meets the same names; the system's own name for it ("/dev/sr0") is said here.
    const std::string seam_name = INtDeviceIo::DeviceDisplayName(device_name);
    const std::string display = inner_.DeviceDisplayName(device_name);
    devices_.emplace_back(handle, Device{device_name, seam_name});
    fields.Bool("ok", true).Text("display", display);
  }
  transcript_.Write("open", fields, Audience::kRecordings);
  return handle;
}

// Forgets every entry for the handle, so a handle number seen again later is not named after the
// old device. The close itself is not logged.
void RecordingNtIo::CloseHandle(SysHandle handle) {
  inner_.CloseHandle(handle);
  devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                [handle](const auto& d) { return d.first == handle; }),
                 devices_.end());
}

// Searches the open handles in order; an unknown handle is named "?".
std::string RecordingNtIo::DisplayOf(SysHandle handle) const {
  for (const auto& [h, device] : devices_) {
    if (h == handle) return device.seam_name;
  }
  return "?";
}

bool RecordingNtIo::ClaimExclusive(SysHandle handle) {
  const bool ok = inner_.ClaimExclusive(handle);
  TranscriptFields fields;
  fields.Text("device", DisplayOf(handle)).Bool("ok", ok);
  if (!ok) fields.Unsigned("error", inner_.GetLastError());
  transcript_.Write("claim", fields, Audience::kRecordings);
  return ok;
}

// Cuts the text to the buffer size in case the call reports more than fits. On zero or a null
// buffer, the inner last error is logged instead.
std::uint32_t RecordingNtIo::FormatSystemMessage(std::uint32_t code, char* buffer,
                                                 std::uint32_t size) {
  const std::uint32_t written = inner_.FormatSystemMessage(code, buffer, size);
  TranscriptFields fields;
  fields.Unsigned("code", code);
  if (written != 0 && buffer != nullptr) {
    fields.Text("text", std::string(buffer, std::min(written, size)));
  } else {
    fields.Unsigned("error", inner_.GetLastError());
  }
  transcript_.Write("error_text", fields, Audience::kRecordings);
  return written;
}

// Decoding chooses the path: a nonzero result sends the call through untouched as a bare ioctl
// event. Otherwise the outgoing data is hashed before the call, while it still holds what is sent,
// and the call is timed on the transcript clock.
bool RecordingNtIo::DeviceIoControl(SysHandle handle, std::uint32_t code, void* in,
                                    std::uint32_t in_size, void* out, std::uint32_t out_size,
                                    std::uint32_t* returned) {
  // A request the system would refuse reaches no drive: it is written as a control call.
  PassThroughRequest decoded;
  if (DecodePassThroughRequest(code, in, in_size, out, out_size, decoded) != 0) {
    const bool ok = inner_.DeviceIoControl(handle, code, in, in_size, out, out_size, returned);
    TranscriptFields fields;
    fields.Text("device", DisplayOf(handle)).Unsigned("code", code).Bool("ok", ok);
    if (!ok) fields.Unsigned("error", inner_.GetLastError());
    transcript_.Write("ioctl", fields, Audience::kRecordings);
    return ok;
  }
  constexpr std::uint32_t kSptdSize = sizeof(SCSI_PASS_THROUGH_DIRECT);
  const SCSI_PASS_THROUGH_DIRECT& request = decoded.sptd;
  const std::uint8_t cdb_length = request.CdbLength;
  const std::uint8_t direction = decoded.direction;
  const std::uint32_t length = request.DataTransferLength;
  auto* buffer = static_cast<std::uint8_t*>(request.DataBuffer);
  std::string out_digest;
  if (direction == kSrbDirOut && buffer != nullptr) out_digest = DataDigest(buffer, length);

  const std::uint64_t start = transcript_.NowMs();
  const bool ok = inner_.DeviceIoControl(handle, code, in, in_size, out, out_size, returned);
  const std::uint32_t error = ok ? 0 : inner_.GetLastError();
  const std::uint64_t took = transcript_.NowMs() - start;

  // Reads the driver's updated request block back from out for the status, sense location and
  // actual length.
  SCSI_PASS_THROUGH_DIRECT result = request;
  std::memcpy(&result, out, kSptdSize);
  std::uint8_t sense[3] = {0, 0, 0};
  // Sense is read only on CHECK CONDITION with at least 14 sense bytes lying inside out. Bytes 2,
  // 12 and 13 of fixed-format sense hold the sense key and the additional sense code and
  // qualifier. The offset is widened so adding 14 cannot wrap.
  if (result.ScsiStatus == kScsiStatusCheckCondition && result.SenseInfoLength >= 14 &&
      static_cast<std::uint64_t>(result.SenseInfoOffset) + 14 <= out_size) {
    const auto* area = static_cast<const std::uint8_t*>(out) + result.SenseInfoOffset;
    sense[0] = area[2];
    sense[1] = area[12];
    sense[2] = area[13];
  }
  // A request that timed out in the port driver never completed at the drive.
  const bool completed = ok || error != kErrorSemTimeout;
  // The reported length is capped at the requested one, so asking 36 and being told 40 logs 36.
  // Reads log it as transferred; writes log 0 there and put it in sent instead.
  const std::uint32_t transferred = std::min(result.DataTransferLength, length);
  TranscriptFields extra;
  extra.Unsigned("ms", took).Unsigned("transferred", direction == kSrbDirIn ? transferred : 0);
  if (direction == kSrbDirIn) AddReturnedData(extra, request.Cdb, buffer, transferred, keep_serials_);
  // How much of the data sent the system says it carried.
  if (direction == kSrbDirOut) extra.Text("out_digest", out_digest).Unsigned("sent", transferred);
  // WriteAt stamps the event with the start time, not the time it is written.
  transcript_.WriteAt(start, "command",
                      CommandFields("sptd", DisplayOf(handle), request.Cdb, cdb_length, direction,
                                    length, result.ScsiStatus, sense, completed, error),
                      Audience::kRecordings, &extra);
  return ok;
}

// --- ASPI --------------------------------------------------------------------------------

namespace {

// Passes every module call to the inner module. Support info and command sends detour through the
// shared RecordingAspi, which owns the logging and the held command.
class RecordingAspiModule : public IAspiModule {
 public:
  RecordingAspiModule(std::unique_ptr<IAspiModule> inner, RecordingAspi& aspi)
      : inner_(std::move(inner)), aspi_(aspi) {}
  bool HasEntryPoint(std::string_view name) const override { return inner_->HasEntryPoint(name); }
  std::uint32_t GetASPI32SupportInfo() override {
    const std::uint32_t value = inner_->GetASPI32SupportInfo();
    aspi_.SupportInfo(value);
    return value;
  }
  std::uint32_t SendASPI32Command(void* srb) override { return aspi_.Send(*inner_, srb); }

 private:
  std::unique_ptr<IAspiModule> inner_;
  RecordingAspi& aspi_;
};

}  // namespace

// A command still held when the recorder is destroyed is written as its block then stands.
RecordingAspi::~RecordingAspi() {
  if (waiting_) Settle(*waiting_);
}

// Returns a loaded module wrapped so its commands are recorded, after logging which entry points
// it has. A failed load logs ok false and returns null.
std::unique_ptr<IAspiModule> RecordingAspi::LoadAspiLibrary(const std::string& full_path) {
  std::unique_ptr<IAspiModule> module = inner_.LoadAspiLibrary(full_path);
  TranscriptFields fields;
  fields.Text("path", full_path).Bool("ok", module != nullptr);
  if (module) {
    fields.Bool("support_info", module->HasEntryPoint("GetASPI32SupportInfo"))
        .Bool("send_command", module->HasEntryPoint("SendASPI32Command"));
  }
  transcript_.Write("aspi_load", fields, Audience::kRecordings);
  if (!module) return nullptr;
  return std::make_unique<RecordingAspiModule>(std::move(module), *this);
}

// Logs only a failed event; a good one is returned silently.
SysHandle RecordingAspi::CreateCompletionEvent() {
  const SysHandle event = inner_.CreateCompletionEvent();
  if (event == kNoHandle || event == kInvalidHandle) {
    transcript_.Write("aspi_event", TranscriptFields().Bool("ok", false), Audience::kRecordings);
  }
  return event;
}

WaitResult RecordingAspi::WaitForSingleObject(SysHandle event, std::uint32_t timeout_ms) {
  const WaitResult result = inner_.WaitForSingleObject(event, timeout_ms);
  if (result == WaitResult::kFailed) {
    transcript_.Write("aspi_wait", TranscriptFields().Text("result", "failed"),
                      Audience::kRecordings);
  }
  return result;
}

// Only the held command's own event settles it; closing any other event leaves it held.
void RecordingAspi::CloseEvent(SysHandle event) {
  inner_.CloseEvent(event);
  // The program is done waiting for this command: its result is what the request block says.
  if (waiting_ && waiting_->event == event) {
    const Issued issued = *waiting_;
    waiting_.reset();
    Settle(issued);
  }
}

void RecordingAspi::SupportInfo(std::uint32_t value) {
  transcript_.Write("aspi_support", TranscriptFields().Unsigned("value", value),
                    Audience::kRecordings);
}

// A null block, and any command other than device-type queries and SCSI execution, passes through
// unlogged. The command code is read from the block's first byte.
std::uint32_t RecordingAspi::Send(IAspiModule& inner, void* srb) {
  if (srb == nullptr) return inner.SendASPI32Command(srb);
  const std::uint8_t command = *static_cast<const std::uint8_t*>(srb);
  // Logs a device-type query after the call, including the device type only when the query
  // completed.
  if (command == kScGetDevType) {
    const std::uint32_t status = inner.SendASPI32Command(srb);
    const auto* block = static_cast<const SRB_GDEVBlock*>(srb);
    TranscriptFields fields;
    fields.Unsigned("ha", block->SRB_HaId)
        .Unsigned("target", block->SRB_Target)
        .Unsigned("lun", block->SRB_Lun)
        .Unsigned("status", block->SRB_Status);
    if (block->SRB_Status == kSsComp) fields.Unsigned("type", block->SRB_DeviceType);
    transcript_.Write("aspi_device", fields, Audience::kRecordings);
    return status;
  }
  if (command != kScExecScsiCmd) return inner.SendASPI32Command(srb);

  // A command still unsettled when the next one goes out was never waited for to its end.
  if (waiting_) {
    const Issued stale = *waiting_;
    waiting_.reset();
    Settle(stale);
  }
  auto* request = static_cast<SRB_ExecSCSICmd*>(srb);
  Issued issued;
  issued.srb = request;
  // With event notification, the post-procedure field carries the event handle, kept to match the
  // later CloseEvent. Without it there is no event, so the command is settled at once.
  issued.event = (request->SRB_Flags & kSrbEventNotify) != 0
                     ? reinterpret_cast<SysHandle>(request->SRB_PostProc)
                     : kNoHandle;
  issued.t_ms = transcript_.NowMs();
  issued.device = DeviceOfAddress(request->SRB_HaId, request->SRB_Target, request->SRB_Lun);
  // Cuts the command block to at most 16 bytes.
  const std::uint8_t cdb_length = std::min<std::uint8_t>(request->SRB_CDBLen, 16);
  issued.cdb.assign(request->CDBByte, request->CDBByte + cdb_length);
  // Keeps only the in and out flag bits. A block with neither or both gets no data or digest
  // fields.
  issued.direction = request->SRB_Flags & (kSrbDirIn | kSrbDirOut);
  issued.length = request->SRB_BufLen;
  issued.buffer = request->SRB_BufPointer;
  if (issued.direction == kSrbDirOut && issued.buffer != nullptr) {
    issued.out_digest = DataDigest(issued.buffer, issued.length);
  }
  const std::uint32_t status = inner.SendASPI32Command(srb);
  // Pending is read from the block right after the send, not from the returned status. A pending
  // command with an event is held; any other is settled at once.
  issued.pending = request->SRB_Status == kSsPending;
  if (issued.pending && issued.event != kNoHandle) {
    waiting_ = issued;
  } else {
    Settle(issued);
  }
  return status;
}

// Reads the request block as it stands now, so a command settled while still pending is logged as
// not completed, with zero statuses and no data. Sense comes from the block's own sense area, on
// CHECK CONDITION only.
void RecordingAspi::Settle(const Issued& issued) {
  const SRB_ExecSCSICmd& request = *issued.srb;
  const bool completed = request.SRB_Status != kSsPending;
  std::uint8_t sense[3] = {0, 0, 0};
  if (completed && request.SRB_TargStat == kScsiStatusCheckCondition) {
    sense[0] = request.SenseArea[2];
    sense[1] = request.SenseArea[12];
    sense[2] = request.SenseArea[13];
  }
  TranscriptFields extra;
  extra.Unsigned("ms", transcript_.NowMs() - issued.t_ms)
      .Bool("pending", issued.pending)
      .Unsigned("ha_status", completed ? request.SRB_HaStat : 0)
      .Unsigned("target_status", completed ? request.SRB_TargStat : 0);
  if (issued.direction == kSrbDirIn) {
    // ASPI says nothing of how much came: the whole buffer as it is now.
    extra.Unsigned("transferred", completed ? issued.length : 0);
    if (completed) {
      AddReturnedData(extra, issued.cdb.data(), issued.buffer, issued.length, keep_serials_);
    }
  }
  if (issued.direction == kSrbDirOut) extra.Text("out_digest", issued.out_digest);
  transcript_.WriteAt(issued.t_ms, "command",
                      CommandFields("aspi", issued.device, issued.cdb.data(), issued.cdb.size(),
                                    issued.direction, issued.length, request.SRB_Status, sense,
                                    completed, 0),
                      Audience::kRecordings, &extra);
}

// --- a program's recording ---------------------------------------------------------------

RunRecording::RunRecording(std::ostream& out, const Platform& platform, bool keep_serials,
                           Transcript::Clock now_ms)
    : transcript_(std::move(now_ms)),
      keep_serials_(keep_serials),
      nt_(platform.nt, transcript_, keep_serials),
      aspi_(platform.aspi, transcript_, keep_serials),
      registry_(platform.registry, transcript_),
      restart_(platform.restart, transcript_),
      recorded_{platform.system, aspi_,          nt_,          registry_,
                restart_,        platform.guard, platform.span} {
  // Every wrapper holds a reference to transcript_. recorded_ is the platform the program runs on:
  // system, guard and span are passed as given, and the other four are the wrappers.
  transcript_.AddOutput(out, true);
}

// The header's serial policy always comes from the recorder, whatever the caller set.
void RunRecording::Begin(RecordingHeader header) {
  header.serials = keep_serials_;
  WriteRecordingHeader(transcript_, header);
}

// Each call replaces the view wrapper and destroys the one an earlier call returned, so only the
// latest view stays valid.
IProgramView& RunRecording::View(IProgramView& inner) {
  view_ = std::make_unique<RecordingView>(inner, transcript_);
  return *view_;
}

}  // namespace omra
