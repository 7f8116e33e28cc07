#pragma once
// TAtapi: the program's only way to the optical drives. It finds the drives once, keeps the
// drive table, and executes 12-byte command blocks on the current drive over ASPI (95/98/Me) or
// SCSI pass-through (NT family; SG_IO on Linux behind the same seam).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "atapi/sense.h"
#include "platform/aspi.h"
#include "platform/ntio.h"
#include "platform/scsi_requests.h"
#include "platform/system.h"
#include "platform/types.h"

namespace omra {

// Direction byte of a command: the ASPI flag values.
inline constexpr std::uint8_t kDirNone = 0;
inline constexpr std::uint8_t kDirIn = 8;
inline constexpr std::uint8_t kDirOut = 16;

// Status byte: 1 is success, everything else a failure.
inline constexpr std::uint8_t kStatusGood = 1;

inline constexpr int kMaxDrives = 20;
inline constexpr int kMaxDrivesByLetter = 4;

// What the standard and vendor reads transfer; the caller's buffer holds at least this.
inline constexpr std::uint32_t kInquiryLength = 50;
inline constexpr std::uint32_t kRequestSenseLength = 14;
inline constexpr std::uint32_t kModeSenseLength = 256;  // the capabilities page with its header
inline constexpr std::uint32_t kMemoryReadLength = 256;
inline constexpr std::uint32_t kConfigBlockLength = 65536;

using Cdb = std::array<std::uint8_t, 12>;

struct TDriveEntry {
  SysHandle Handle = kNoHandle;  // pass-through path only
  std::uint8_t AdapterNo = 0;    // ASPI path only
  std::uint8_t TargetNo = 0;
  std::uint8_t LunNo = 0;
  char Description[50] = {};  // INQUIRY bytes 8-31, zero-terminated
  char Revision[8] = {};      // INQUIRY bytes 32-35, zero-terminated
};

// The two-byte vendor signature in bytes 3-4 of every vendor command.
inline constexpr std::array<std::uint8_t, 2> kVendorSignature = {0x4F, 0x46};

// Asked before each command goes out: false keeps it from the transport altogether.
using CommandGate = std::function<bool(const Cdb& cdb, std::uint8_t direction)>;
// What SendCommand answers for a command the gate kept back: nothing was carried out.
inline constexpr std::uint8_t kStatusRefused = 0;
// What SendCommand answers on the pass-through path when the drive reported success for data sent
// to it but the system says it carried less than all of it: the drive did not get what was sent,
// so it is a failure. The ASPI manager's value for a request that ended in an error.
inline constexpr std::uint8_t kStatusNotAllSent = 4;

class TAtapi {
 public:
  // Detects the platform, loads ASPI where needed, fills the drive table and selects row 0.
  // `pump` lets the program's view process one pending event while the ASPI scan waits (the
  // scan runs inside construction, so the hook has to be there from the start). `gate`, when
  // given, decides from the first command of the scan on which commands may go out.
  TAtapi(ISystem& system, IAspi& aspi, INtDeviceIo& nt, std::function<void()> pump = {},
         CommandGate gate = {});
  ~TAtapi();
  TAtapi(const TAtapi&) = delete;
  TAtapi& operator=(const TAtapi&) = delete;

  // Drive table (construction and selection).
  bool DetectPlatform();
  std::int32_t EnumerateDevices();
  std::int32_t EnumerateByDriveLetter();
  void SetAddress(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun);
  void PumpMessages();
  void SelectDevice(std::int32_t row);
  // The table entry of a row; null for a row outside the table.
  const TDriveEntry* Row(std::int32_t row) const;
  // Where a row's drive is, as the operator knows it (a device path, or an ASPI address); empty
  // for a row that is not filled.
  std::string DeviceName(std::int32_t row) const;

  // Command execution.
  std::uint8_t SendCommand(const Cdb& cdb, std::uint8_t* buffer, std::uint32_t length,
                           std::uint8_t direction);
  std::uint8_t SendPassThrough(const Cdb& cdb, std::uint8_t* buffer, std::uint32_t length,
                               std::uint8_t data_in);
  std::uint32_t AbortCommand(SRB_ExecSCSICmd* request);
  TSenseTriple LastSense() const;
  std::uint8_t LastTargetStatus() const;
  // How many commands the gate kept back.
  std::uint32_t RefusedCommands() const { return refused_; }
  void ShowSystemError(std::uint32_t code);
  // The current drive for the update alone (pass-through only): false, after the system's error
  // box, when another user holds it. ReleaseCurrentDevice gives the claim back.
  bool ClaimCurrentDevice();
  void ReleaseCurrentDevice();

  // Standard commands.
  std::uint8_t TestUnitReady();
  std::uint8_t Inquiry(std::uint8_t* buffer);       // kInquiryLength bytes
  std::uint8_t RequestSense(std::uint8_t* buffer);  // kRequestSenseLength bytes
  std::uint8_t EjectMedium();
  std::uint8_t StopUnit();
  std::uint8_t StopPlayScan();
  std::uint8_t ModeSenseCapabilities(std::uint8_t* buffer);  // kModeSenseLength bytes
  std::uint8_t GetEventStatus(std::uint8_t* buffer, std::uint8_t event_class, std::uint16_t length);

  // Vendor flash commands.
  std::uint8_t FlashWrite(std::uint8_t* buffer, std::uint8_t mode, std::uint8_t selector,
                          std::uint16_t length, std::uint16_t checksum);
  std::uint8_t ReadMemoryA(std::uint8_t* buffer, std::uint8_t bank, std::uint16_t address);
  std::uint8_t ReadMemoryB(std::uint8_t* buffer, std::uint8_t bank, std::uint16_t address);
  std::uint8_t ReadConfigBlock(std::uint8_t* buffer);  // kConfigBlockLength bytes
  std::uint8_t WriteMemory(std::uint8_t* buffer, std::uint8_t bank, std::uint32_t address,
                           std::uint8_t length);
  std::uint8_t ReadFirmwareArea(std::uint8_t* buffer, std::uint16_t length);

  // Fields the other parts of the program read directly.
  SysHandle DeviceHandle = kNoHandle;
  std::uint8_t AdapterNo = 0;
  std::uint8_t TargetNo = 0;
  std::uint8_t LunNo = 0;
  std::int32_t DriveCount = 0;
  // Which transport every command takes: 1 the pass-through path (the NT family, and SG_IO on
  // Linux behind the same seam), 0 the ASPI path. Read it through UsesPassThrough.
  std::uint8_t IsNT = 0;
  SysHandle LastOpened = kNoHandle;
  std::array<TDriveEntry, kMaxDrives> Drives{};

  bool UsesPassThrough() const { return IsNT != 0; }
  bool HasAspiLibrary() const { return AspiLibrary != nullptr; }
  const SRB_ExecSCSICmd* ExecRequestBlock() const { return ExecRequest.get(); }
  const TPassThroughArea& PassThroughArea() const { return PassThrough; }

 private:
  ISystem& system_;
  IAspi& aspi_;
  INtDeviceIo& nt_;
  std::function<void()> pump_;
  CommandGate gate_;
  std::uint32_t refused_ = 0;
  SysHandle Claimed = kNoHandle;
  std::unique_ptr<IAspiModule> AspiLibrary;
  std::unique_ptr<SRB_ExecSCSICmd> ExecRequest;
  TPassThroughArea PassThrough{};
  std::array<std::string, kMaxDrives> RowDevices;  // pass-through rows: the opened device
};

}  // namespace omra
