#include "platform/linux/linux_sg_io.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/pass_through_request.h"
#include "platform/scsi_requests.h"

namespace omra {

namespace {

constexpr char kFirstLetter = 'A';
constexpr char kLastLetter = 'Y';
// Host and driver status values of the SCSI mid-layer.
constexpr unsigned kDriverMask = 0x0F;

// The Win32-style code for a request that came back with a host or driver status: a busy or
// reset bus keeps the tolerant code (the drive may be programming), a time-out is a time-out,
// and a device that is gone or a request the adapter refused is a failure of its own.
std::uint32_t HostStatusToWin32(unsigned host) {
  switch (host) {
    case 0x00:  // DID_OK
      return 0;
    case 0x03:  // DID_TIME_OUT
      return kErrorSemTimeout;
    case 0x02:  // DID_BUS_BUSY
    case 0x05:  // DID_ABORT
    case 0x08:  // DID_RESET
    case 0x0B:  // DID_SOFT_ERROR
    case 0x0C:  // DID_IMM_RETRY
    case 0x0D:  // DID_REQUEUE
    case 0x0E:  // DID_TRANSPORT_DISRUPTED
      return kErrorIoDevice;
    case 0x01:  // DID_NO_CONNECT
    case 0x04:  // DID_BAD_TARGET
    case 0x0F:  // DID_TRANSPORT_FAILFAST
      return kErrorDeviceNotConnected;
    default:  // DID_ERROR, DID_PARITY, DID_BAD_INTR, DID_TARGET_FAILURE, ... and any unknown one
      return kErrorGenFailure;
  }
}

std::uint32_t DriverStatusToWin32(unsigned driver) {
  switch (driver & kDriverMask) {
    case 0x00:  // DRIVER_OK
    case 0x08:  // DRIVER_SENSE: sense data came back, still a completion
      return 0;
    case 0x06:  // DRIVER_TIMEOUT
      return kErrorSemTimeout;
    case 0x01:  // DRIVER_BUSY
    case 0x02:  // DRIVER_SOFT
      return kErrorIoDevice;
    default:  // DRIVER_MEDIA, DRIVER_ERROR, DRIVER_INVALID, DRIVER_HARD
      return kErrorGenFailure;
  }
}

// Own texts for the codes that have no errno of their own.
const char* OwnErrorText(std::uint32_t code) {
  switch (code) {
    case kErrorGenFailure:
      return "A device attached to the system is not functioning.";
    case kErrorDeviceNotConnected:
      return "The device is not connected.";
    default:
      return nullptr;
  }
}

std::string DevicePathForLetter(char letter) {
  if (letter < kFirstLetter || letter > kLastLetter) {
    return {};
  }
  return "/dev/sr" + std::to_string(letter - kFirstLetter);
}

// The errno a Win32-style code stands for, for the text of FormatMessage; 0 when none.
int Win32ToErrno(std::uint32_t code) {
  if ((code & kErrnoCodeFlag) != 0) {
    return static_cast<int>(code & ~kErrnoCodeFlag);
  }
  switch (code) {
    case kErrorInvalidFunction:
      return ENOTTY;
    case kErrorFileNotFound:
      return ENOENT;
    case kErrorAccessDenied:
      return EACCES;
    case kErrorInvalidHandle:
      return EBADF;
    case kErrorNotEnoughMemory:
      return ENOMEM;
    case kErrorInvalidParameter:
      return EINVAL;
    case kErrorSemTimeout:
      return ETIMEDOUT;
    case kErrorBusy:
      return EBUSY;
    case kErrorIoDevice:
      return EIO;
    default:
      return 0;
  }
}

}  // namespace

std::uint32_t ErrnoToWin32(int error) {
  switch (error) {
    case EPERM:
    case EACCES:
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENOTTY:
      return kErrorInvalidFunction;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EBUSY:
      return kErrorBusy;
    case ETIMEDOUT:
      return kErrorSemTimeout;
    case EIO:
      return kErrorIoDevice;
    case ENODEV:
    case ENXIO:
      return kErrorDeviceNotConnected;
    default:
      return kErrnoCodeFlag | static_cast<std::uint32_t>(error);
  }
}

std::string UnopenedDrivesNote(const std::vector<DeviceOpenFailure>& failures) {
  if (failures.empty()) return {};
  // The devices grouped by reason, reasons in the order first seen.
  std::vector<std::pair<std::string, std::string>> groups;  // reason, devices
  for (const DeviceOpenFailure& failure : failures) {
    std::string reason;
    if (failure.error == EACCES || failure.error == EPERM) {
      reason = "permission denied: add yourself to the cdrom group";
    } else if (failure.error == EBUSY) {
      reason = "in use";
    } else {
      reason = std::strerror(failure.error);
    }
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&reason](const auto& group) { return group.first == reason; });
    if (it == groups.end()) {
      groups.emplace_back(reason, failure.path);
    } else {
      it->second += ", " + failure.path;
    }
  }
  std::string note = std::to_string(failures.size()) +
                     (failures.size() == 1 ? " optical drive" : " optical drives") +
                     " could not be opened: ";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) note += "; ";
    note += groups[i].second + ": " + groups[i].first;
  }
  return note;
}

LinuxSgIoDeviceIo::LinuxSgIoDeviceIo(ILinuxSyscalls& sys) : sys_(sys) {}

LinuxSgIoDeviceIo::~LinuxSgIoDeviceIo() {
  for (const auto& [handle, fd] : open_) {
    sys_.Close(fd);
  }
}

std::string LinuxSgIoDeviceIo::DevicePathForRoot(const std::string& root_path) {
  if (root_path.size() != 3 || root_path[1] != ':' || root_path[2] != '\\') {
    return {};
  }
  return DevicePathForLetter(root_path[0]);
}

std::string LinuxSgIoDeviceIo::DevicePathForDeviceName(const std::string& device_name) {
  if (device_name.size() != 6 || device_name.compare(0, 4, "\\\\.\\") != 0 ||
      device_name[5] != ':') {
    return {};
  }
  return DevicePathForLetter(device_name[4]);
}

std::uint32_t LinuxSgIoDeviceIo::QueryDriveType(const std::string& root_path) {
  const std::string path = DevicePathForRoot(root_path);
  if (path.empty()) {
    return kDriveNoRootDir;
  }
  struct stat info {};
  if (sys_.Stat(path, &info) != 0 || !S_ISBLK(info.st_mode)) {
    return kDriveNoRootDir;
  }
  return kDriveCdrom;
}

SysHandle LinuxSgIoDeviceIo::OpenDevice(const std::string& device_name) {
  const std::string path = DevicePathForDeviceName(device_name);
  if (path.empty()) {
    last_error_ = kErrorFileNotFound;
    return kInvalidHandle;
  }
  // Non-blocking, so a drive without a disc still opens.
  const int fd = sys_.Open(path, O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    last_error_ = ErrnoToWin32(-fd);
    open_failures_.push_back({path, -fd});
    return kInvalidHandle;
  }
  const SysHandle handle = next_handle_++;
  open_[handle] = fd;
  paths_[handle] = path;
  return handle;
}

bool LinuxSgIoDeviceIo::ClaimExclusive(SysHandle handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return Fail(kErrorInvalidHandle);
  if (exclusive_.count(handle) != 0) return true;
  // Opened anew beside the plain descriptor (a plain open does not stand in the way of an
  // exclusive one), which then gives way to it.
  const int fd = sys_.Open(paths_[handle], O_RDWR | O_NONBLOCK | O_EXCL);
  if (fd < 0) return Fail(ErrnoToWin32(-fd));
  sys_.Close(it->second);
  it->second = fd;
  exclusive_.insert(handle);
  return true;
}

void LinuxSgIoDeviceIo::ReleaseExclusive(SysHandle handle) {
  const auto it = open_.find(handle);
  if (it == open_.end() || exclusive_.erase(handle) == 0) return;
  // When the plain open fails (the drive is gone), the exclusive descriptor stays until the
  // handle is closed.
  const int fd = sys_.Open(paths_[handle], O_RDWR | O_NONBLOCK);
  if (fd < 0) return;
  sys_.Close(it->second);
  it->second = fd;
}

void LinuxSgIoDeviceIo::CloseHandle(SysHandle handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) {
    last_error_ = kErrorInvalidHandle;
    return;
  }
  sys_.Close(it->second);
  open_.erase(it);
  paths_.erase(handle);
  exclusive_.erase(handle);
}

bool LinuxSgIoDeviceIo::DeviceIoControl(SysHandle handle, std::uint32_t code, void* in,
                                        std::uint32_t in_size, void* out, std::uint32_t out_size,
                                        std::uint32_t* returned) {
  if (returned != nullptr) {
    *returned = 0;
  }
  const auto it = open_.find(handle);
  if (it == open_.end()) {
    return Fail(kErrorInvalidHandle);
  }
  PassThroughRequest decoded;
  if (const std::uint32_t refused =
          DecodePassThroughRequest(code, in, in_size, out, out_size, decoded)) {
    return Fail(refused);
  }
  constexpr std::size_t kAreaSize = sizeof(TPassThroughArea);
  auto* area = static_cast<std::uint8_t*>(in);
  SCSI_PASS_THROUGH_DIRECT& request = decoded.sptd;

  sg_io_hdr_t sg{};
  sg.interface_id = 'S';
  if (request.DataTransferLength == 0 || decoded.direction == 0) {
    sg.dxfer_direction = SG_DXFER_NONE;
  } else if (decoded.direction == kSrbDirIn) {
    sg.dxfer_direction = SG_DXFER_FROM_DEV;
  } else {
    sg.dxfer_direction = SG_DXFER_TO_DEV;
  }
  sg.cmd_len = request.CdbLength;
  sg.cmdp = request.Cdb;
  if (sg.dxfer_direction != SG_DXFER_NONE) {
    sg.dxferp = request.DataBuffer;
    sg.dxfer_len = request.DataTransferLength;
  }
  sg.sbp = request.SenseInfoLength != 0 ? area + request.SenseInfoOffset : nullptr;
  sg.mx_sb_len = request.SenseInfoLength;
  constexpr std::uint32_t kMaxSeconds = std::numeric_limits<unsigned int>::max() / 1000U;
  sg.timeout = (request.TimeOutValue > kMaxSeconds ? kMaxSeconds : request.TimeOutValue) * 1000U;

  const int rc = sys_.SgIo(it->second, &sg);
  if (rc != 0) {
    return Fail(ErrnoToWin32(-rc));
  }

  // Back into the caller's area: the SCSI status (the sense bytes are already in place).
  area[offsetof(TPassThroughArea, Sptd) + offsetof(SCSI_PASS_THROUGH_DIRECT, ScsiStatus)] =
      sg.status;
  if (out != in) {
    std::memcpy(out, in, kAreaSize);
  }
  if (returned != nullptr) {
    *returned = static_cast<std::uint32_t>(kAreaSize);
  }

  // A time-out on either level wins; then the host's verdict, then the driver's.
  const std::uint32_t host = HostStatusToWin32(sg.host_status);
  const std::uint32_t driver = DriverStatusToWin32(sg.driver_status);
  if (host == kErrorSemTimeout || driver == kErrorSemTimeout) return Fail(kErrorSemTimeout);
  if (host != 0) return Fail(host);
  if (driver != 0) return Fail(driver);
  return true;
}

std::uint32_t LinuxSgIoDeviceIo::FormatSystemMessage(std::uint32_t code, char* buffer,
                                                     std::uint32_t size) {
  const char* text = OwnErrorText(code);
  const int error = Win32ToErrno(code);
  if ((text == nullptr && error == 0) || buffer == nullptr) {
    last_error_ = kErrorMrMidNotFound;
    return 0;
  }
  if (text == nullptr) text = std::strerror(error);
  const std::size_t length = std::strlen(text);
  if (length + 1 > size) {
    last_error_ = kErrorInsufficientBuffer;
    return 0;
  }
  std::memcpy(buffer, text, length + 1);
  return static_cast<std::uint32_t>(length);
}

}  // namespace omra
