// TAtapi: executing one command block on the current drive, over ASPI or SCSI pass-through.
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "atapi/tatapi.h"

namespace omra {

namespace {

constexpr std::uint32_t kAspiWaitMs = 30000;
constexpr std::uint8_t kAspiSenseLength = 14;
constexpr std::uint8_t kCdbLength = 12;
constexpr std::uint8_t kPassThroughSenseLength = 24;
constexpr std::uint32_t kPassThroughTimeoutSeconds = 60;
// What the ASPI path answers when it cannot issue a command (no event, no library) or gives up.
constexpr std::uint8_t kAspiFailed = kSsErr;
constexpr std::size_t kSystemTextSize = 80;
constexpr std::size_t kMessageSize = 100;

}  // namespace

std::uint8_t TAtapi::SendCommand(const Cdb& cdb, std::uint8_t* buffer, std::uint32_t length,
                                 std::uint8_t direction) {
  if (gate_ && !gate_(cdb, direction)) {
    ++refused_;
    return kStatusRefused;
  }
  if (UsesPassThrough()) {
    std::uint8_t data_in = kScsiIoctlDataUnspecified;
    if (direction == kSrbDirIn) {
      data_in = kScsiIoctlDataIn;
    } else if (direction == kSrbDirOut) {
      data_in = kScsiIoctlDataOut;
    }
    return SendPassThrough(cdb, buffer, length, data_in);
  }

  // Without the library there is neither a request block nor an entry point to send it to.
  if (AspiLibrary == nullptr || ExecRequest == nullptr) {
    return kAspiFailed;
  }
  const SysHandle event = aspi_.CreateCompletionEvent();
  if (event == kNoHandle || event == kInvalidHandle) {
    return kAspiFailed;
  }

  // The one request block is reused as it is; only the per-command fields are written.
  SRB_ExecSCSICmd& request = *ExecRequest;
  request.SRB_Cmd = kScExecScsiCmd;
  // Pending until the manager says otherwise: a manager that writes the status only as it
  // takes the request must not leave the previous command's status to be read as this one's.
  request.SRB_Status = kSsPending;
  request.SRB_HaId = AdapterNo;
  request.SRB_Flags = static_cast<std::uint8_t>(direction | kSrbEventNotify);
  request.SRB_Target = TargetNo;
  request.SRB_Lun = LunNo;
  request.SRB_BufLen = length;
  request.SRB_BufPointer = buffer;
  request.SRB_SenseLen = kAspiSenseLength;
  request.SRB_CDBLen = kCdbLength;
  request.SRB_PostProc = reinterpret_cast<void*>(event);
  std::memcpy(request.CDBByte, cdb.data(), cdb.size());

  AspiLibrary->SendASPI32Command(&request);
  if (request.SRB_Status != kSsPending) {
    aspi_.CloseEvent(event);
    return request.SRB_Status;
  }
  const WaitResult waited = aspi_.WaitForSingleObject(event, kAspiWaitMs);
  aspi_.CloseEvent(event);
  if (waited == WaitResult::kSignaled) {
    return request.SRB_Status;
  }
  AbortCommand(&request);
  return kAspiFailed;
}

std::uint32_t TAtapi::AbortCommand(SRB_ExecSCSICmd* request) {
  if (AspiLibrary == nullptr) {
    return 0;
  }
  SRB_Abort abort{};
  std::memset(static_cast<void*>(&abort), 0, sizeof(abort));
  abort.SRB_Cmd = kScAbortSrb;
  abort.SRB_HaId = AdapterNo;
  abort.SRB_Flags = 0;
  abort.SRB_Hdr_Rsvd = 0;
  abort.SRB_ToAbort = request;
  return AspiLibrary->SendASPI32Command(&abort);
}

std::uint8_t TAtapi::SendPassThrough(const Cdb& cdb, std::uint8_t* buffer, std::uint32_t length,
                                     std::uint8_t data_in) {
  // Cleared before every command, so the sense buffer holds this command's sense or zeros.
  std::memset(static_cast<void*>(&PassThrough), 0, sizeof(PassThrough));
  SCSI_PASS_THROUGH_DIRECT& request = PassThrough.Sptd;
  request.Length = static_cast<std::uint16_t>(sizeof(SCSI_PASS_THROUGH_DIRECT));
  request.CdbLength = kCdbLength;
  request.SenseInfoLength = kPassThroughSenseLength;
  request.DataIn = data_in;
  request.DataTransferLength = length;
  request.TimeOutValue = kPassThroughTimeoutSeconds;
  request.DataBuffer = buffer;
  request.SenseInfoOffset = static_cast<std::uint32_t>(offsetof(TPassThroughArea, SenseBuffer));
  std::memcpy(request.Cdb, cdb.data(), cdb.size());

  std::uint32_t returned = 0;
  const bool done =
      nt_.DeviceIoControl(DeviceHandle, kIoctlScsiPassThroughDirect, &PassThrough,
                          sizeof(PassThrough), &PassThrough, sizeof(PassThrough), &returned);
  if (!done) {
    const std::uint32_t error = nt_.GetLastError();
    // A time-out or a device error still leaves the SCSI status to judge by.
    if (error != kErrorSemTimeout && error != kErrorIoDevice) {
      ShowSystemError(error);
      return 0;
    }
  }
  if (request.ScsiStatus != 0) return request.ScsiStatus;
  // The system writes back how much it carried. A drive may return less than it was asked for,
  // but data sent to it must arrive whole.
  if (data_in == kScsiIoctlDataOut && request.DataTransferLength < length) {
    return kStatusNotAllSent;
  }
  return kStatusGood;
}

TSenseTriple TAtapi::LastSense() const {
  const std::uint8_t* sense = nullptr;
  if (UsesPassThrough()) {
    sense = PassThrough.SenseBuffer;
  } else if (ExecRequest != nullptr) {
    sense = ExecRequest->SenseArea;
  } else {
    return TSenseTriple{};
  }
  return TSenseTriple{sense[2], sense[12], sense[13]};
}

std::uint8_t TAtapi::LastTargetStatus() const {
  return ExecRequest != nullptr ? ExecRequest->SRB_TargStat : 0;
}

bool TAtapi::ClaimCurrentDevice() {
  if (!UsesPassThrough() || DeviceHandle == kNoHandle || DeviceHandle == kInvalidHandle)
    return true;
  if (Claimed == DeviceHandle) return true;
  ReleaseCurrentDevice();
  if (!nt_.ClaimExclusive(DeviceHandle)) {
    ShowSystemError(nt_.GetLastError());
    return false;
  }
  Claimed = DeviceHandle;
  return true;
}

void TAtapi::ReleaseCurrentDevice() {
  if (Claimed == kNoHandle) return;
  nt_.ReleaseExclusive(Claimed);
  Claimed = kNoHandle;
}

void TAtapi::ShowSystemError(std::uint32_t code) {
  std::array<char, kSystemTextSize> text{};
  std::array<char, kMessageSize> message{};
  const std::uint32_t written =
      nt_.FormatSystemMessage(code, text.data(), static_cast<std::uint32_t>(text.size()));
  if (written != 0) {
    text.back() = '\0';
    std::snprintf(message.data(), message.size(), "%s\n", text.data());
  } else {
    const std::uint32_t error = nt_.GetLastError();
    std::snprintf(message.data(), message.size(), "Format message failed.  Error: %d\n",
                  static_cast<int>(error));
  }
  system_.ShowMessage(message.data());
}

}  // namespace omra
