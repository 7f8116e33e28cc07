/*
 * Simulates NT device access to drive letters. Letters holding a virtual drive open as "\\.\X:"
 * devices, and each handle maps to its letter. DeviceIoControl decodes a SCSI pass-through
 * request, runs its command block on that drive through the machine, writes status, length and
 * sense back, and adds one trace entry. Handles come from the machine's shared counter and stay in
 * handles_ until CloseHandle, which also drops any claim, so claimed_ only holds open handles.
 * last_error_ is set only on failure paths.
 */
#include "sim/virtual_ntio.h"

#include <algorithm>
#include <cstring>

#include "platform/pass_through_request.h"
#include "sim/virtual_machine.h"

namespace omra::sim {

namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

VirtualNtIo::VirtualNtIo(VirtualMachine& machine) : machine_(machine) {
  // Letters with no drive and no type set report kDriveNoRootDir.
  letter_types_['C'] = kDriveFixed;
  error_texts_ = {
      {kErrorInvalidFunction, "Incorrect function.\r\n"},
      {kErrorFileNotFound, "The system cannot find the file specified.\r\n"},
      {kErrorAccessDenied, "Access is denied.\r\n"},
      {kErrorInvalidHandle, "The handle is invalid.\r\n"},
      {kErrorNotReady, "The device is not ready.\r\n"},
      {31, "A device attached to the system is not functioning.\r\n"},
      {kErrorInvalidParameter, "The parameter is incorrect.\r\n"},
      {kErrorSemTimeout, "The semaphore timeout period has expired.\r\n"},
      {kErrorIoDevice, "The request could not be performed because of an I/O device error.\r\n"},
      {kErrorBusy, "The requested resource is in use.\r\n"},
      {1167, "The device is not connected.\r\n"},
  };
}

void VirtualNtIo::SetLetterType(char letter, std::uint32_t drive_type) {
  letter_types_[Upper(letter)] = drive_type;
}

void VirtualNtIo::SetOpenFails(char letter, bool fails, std::uint32_t error) {
  if (fails) {
    open_fails_[Upper(letter)] = error;
  } else {
    open_fails_.erase(Upper(letter));
  }
}

void VirtualNtIo::SetHeldElsewhere(char letter, bool held) {
  if (held) {
    held_elsewhere_.insert(Upper(letter));
  } else {
    held_elsewhere_.erase(Upper(letter));
  }
}

bool VirtualNtIo::ClaimExclusive(SysHandle handle) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) {
    last_error_ = kErrorInvalidHandle;
    return false;
  }
  // Held by someone else, or through another handle of this program's.
  bool taken = held_elsewhere_.count(it->second) != 0;
  for (SysHandle other : claimed_)
    taken = taken || (other != handle && handles_[other] == it->second);
  if (taken) {
    last_error_ = kErrorBusy;
    return false;
  }
  claimed_.insert(handle);
  return true;
}

void VirtualNtIo::ReleaseExclusive(SysHandle handle) {
  claimed_.erase(handle);
}

std::set<char> VirtualNtIo::Claimed() const {
  std::set<char> letters;
  // at() relies on every claimed handle still being open, which CloseHandle keeps true by dropping
  // the claim first.
  for (SysHandle handle : claimed_) letters.insert(handles_.at(handle));
  return letters;
}

void VirtualNtIo::SetDisplayName(char letter, std::string name) {
  display_names_[Upper(letter)] = std::move(name);
}

std::string VirtualNtIo::DeviceDisplayName(const std::string& device_name) {
  // Only six-character names are checked, with the letter at index 4 as in "\\.\D:"; everything
  // else falls back to the base-class name.
  if (device_name.size() == 6) {
    const auto it = display_names_.find(Upper(device_name[4]));
    if (it != display_names_.end()) return it->second;
  }
  return INtDeviceIo::DeviceDisplayName(device_name);
}

void VirtualNtIo::SetErrorText(std::uint32_t code, std::string text) {
  // Removing a text makes FormatSystemMessage fail with kErrorMrMidNotFound.
  if (text.empty()) {
    error_texts_.erase(code);
  } else {
    error_texts_[code] = std::move(text);
  }
}

std::uint32_t VirtualNtIo::QueryDriveType(const std::string& root_path) {
  // Only the exact "X:\" form is accepted, so "D:" gives kDriveNoRootDir. A letter holding a
  // virtual drive reports CD-ROM whatever letter_types_ says.
  if (root_path.size() != 3 || root_path[1] != ':' || root_path[2] != '\\') return kDriveNoRootDir;
  const char letter = Upper(root_path[0]);
  if (machine_.LetterDrives().count(letter) != 0) return kDriveCdrom;
  auto it = letter_types_.find(letter);
  return it == letter_types_.end() ? kDriveNoRootDir : it->second;
}

SysHandle VirtualNtIo::OpenDevice(const std::string& device_name) {
  // Only the device form "\\.\X:" names a drive.
  if (device_name.size() != 6 || device_name.compare(0, 4, "\\\\.\\") != 0 ||
      device_name[5] != ':') {
    last_error_ = kErrorFileNotFound;
    return kInvalidHandle;
  }
  const char letter = Upper(device_name[4]);
  // A letter without a drive is not found even when an open failure is set for it.
  if (machine_.LetterDrives().count(letter) == 0) {
    last_error_ = kErrorFileNotFound;
    return kInvalidHandle;
  }
  if (const auto failed = open_fails_.find(letter); failed != open_fails_.end()) {
    last_error_ = failed->second;
    return kInvalidHandle;
  }
  // Each open gets a fresh handle, so two opens of one letter give two handles.
  const SysHandle h = machine_.NewHandle();
  handles_[h] = letter;
  return h;
}

void VirtualNtIo::CloseHandle(SysHandle handle) {
  claimed_.erase(handle);
  // Closing an unknown handle is counted in bad_closes_.
  if (handles_.erase(handle) == 0) {
    ++bad_closes_;
    last_error_ = kErrorInvalidHandle;
  }
}

bool VirtualNtIo::DeviceIoControl(SysHandle handle, std::uint32_t code, void* in,
                                  std::uint32_t in_size, void* out, std::uint32_t out_size,
                                  std::uint32_t* returned) {
  auto fail = [this](std::uint32_t error) {
    last_error_ = error;
    return false;
  };
  auto it = handles_.find(handle);
  if (it == handles_.end()) return fail(kErrorInvalidHandle);
  PassThroughRequest request;
  // A nonzero result is the error code the decoder refuses the request with.
  if (const std::uint32_t refused =
          DecodePassThroughRequest(code, in, in_size, out, out_size, request)) {
    return fail(refused);
  }
  SCSI_PASS_THROUGH_DIRECT& sptd = request.sptd;
  // A misaligned buffer is refused before the drive or the trace sees it. A buffer at an address
  // ending in 0x08 with length 512 is refused, while length 0 always passes.
  if (!VirtualMachine::AdapterTakes(sptd.DataBuffer, sptd.DataTransferLength)) {
    return fail(kErrorInvalidParameter);
  }
  // The request is copied into the system's own buffer and the result copied back out, as
  // the I/O manager does for a buffered control code.
  constexpr std::uint32_t kSptdSize = sizeof(SCSI_PASS_THROUGH_DIRECT);
  // Sized to the larger of the two areas so the sense written at SenseInfoOffset and the final
  // copy to out both land inside it.
  std::vector<std::uint8_t> system(std::max(in_size, out_size), 0);
  std::memcpy(system.data(), in, in_size);

  VirtualDrive& drive = *machine_.LetterDrives().at(it->second);
  TraceEntry entry;
  entry.path = "sptd";
  entry.device = std::string(1, it->second) + ":";
  // Data moves directly between the drive and the caller's DataBuffer, not through the system
  // copy.
  const CommandResult result =
      machine_.Run(drive, sptd.Cdb, sptd.CdbLength, request.direction,
                   static_cast<std::uint8_t*>(sptd.DataBuffer), sptd.DataTransferLength, &entry);

  // On a hang, the out area is left untouched. The clock jumps by TimeOutValue seconds (20 gives
  // 20000 ms), and the ASPI manager is polled.
  if (result.outcome == CommandResult::Outcome::kNeverCompletes) {
    // The port driver gives up after the request's own time-out.
    entry.status = 0;
    entry.ioctl_error = kErrorSemTimeout;
    machine_.trace().Add(entry);
    machine_.clock().Advance(static_cast<std::uint64_t>(sptd.TimeOutValue) * 1000);
    machine_.aspi().Poll();
    return fail(kErrorSemTimeout);
  }

  sptd.ScsiStatus = result.status;
  sptd.DataTransferLength = result.transferred;
  std::uint32_t sense_bytes = 0;
  // Sense is copied only with CHECK CONDITION and a nonzero SenseInfoLength. A length smaller than
  // the fixed-format sense keeps only its first bytes.
  if (result.status == kScsiCheckCondition && sptd.SenseInfoLength > 0) {
    const auto sense = FixedFormatSense(result.sense);
    sense_bytes = std::min<std::uint32_t>(sptd.SenseInfoLength, sense.size());
    std::memcpy(system.data() + sptd.SenseInfoOffset, sense.data(), sense_bytes);
  }
  sptd.SenseInfoLength = static_cast<std::uint8_t>(sense_bytes);
  // The updated header is written over the start of the system copy, then out_size bytes go to
  // out.
  std::memcpy(system.data(), &sptd, kSptdSize);
  std::memcpy(out, system.data(), out_size);
  if (returned != nullptr) {
    *returned = sense_bytes > 0 ? sptd.SenseInfoOffset + sense_bytes : kSptdSize;
  }

  entry.status = result.status;
  // An ioctl error still fills out and the trace status before failing.
  if (result.outcome == CommandResult::Outcome::kIoctlError) {
    entry.ioctl_error = result.error_code;
    machine_.trace().Add(entry);
    return fail(result.error_code);
  }
  machine_.trace().Add(entry);
  return true;
}

std::uint32_t VirtualNtIo::FormatSystemMessage(std::uint32_t code, char* buffer,
                                               std::uint32_t size) {
  auto it = error_texts_.find(code);
  if (it == error_texts_.end()) {
    last_error_ = kErrorMrMidNotFound;
    return 0;
  }
  const std::string& text = it->second;
  // The buffer must hold the text and its terminator; the returned count leaves the terminator
  // out.
  if (buffer == nullptr || text.size() + 1 > size) {
    last_error_ = kErrorInsufficientBuffer;
    return 0;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<std::uint32_t>(text.size());
}

}  // namespace omra::sim
