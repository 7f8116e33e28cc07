#pragma once
// The request structures of ASPI for Win32 and of the NT SCSI pass-through service, declared from
// their published field tables. On 32-bit Windows they have exactly the published layout (checked
// below); on other hosts they keep the same fields with native pointers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace omra {

// A data buffer handed to a drive command. Host adapters transfer straight to and from it and
// state an alignment mask for that (a buffer off the mask is refused, or bounced through a copy
// on some systems); 32 bytes meets the masks in use.
inline constexpr std::size_t kDataBufferAlignment = 32;

// Heap memory at that alignment, by hand: 32-bit Windows' malloc gives 8 bytes, and the C
// library's aligned allocation (_aligned_malloc) is not in the msvcrt.dll of the older systems
// the program runs on. The block's own start is kept just before the aligned address.
inline void* AllocateAligned(std::size_t size) {
  constexpr std::size_t kSlack = kDataBufferAlignment + sizeof(void*);
  void* raw = std::malloc(size + kSlack);
  if (raw == nullptr) throw std::bad_alloc();
  const auto first = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  const std::uintptr_t aligned = (first + kDataBufferAlignment - 1) & ~(kDataBufferAlignment - 1);
  reinterpret_cast<void**>(aligned)[-1] = raw;
  return reinterpret_cast<void*>(aligned);
}
inline void FreeAligned(void* memory) noexcept {
  if (memory != nullptr) std::free(static_cast<void**>(memory)[-1]);
}

template <std::size_t N>
struct alignas(kDataBufferAlignment) DataBuffer : std::array<std::uint8_t, N> {
  static void* operator new(std::size_t size) { return AllocateAligned(size); }
  static void operator delete(void* memory) noexcept { FreeAligned(memory); }
};

// The ASPI and pass-through values under names of our own, so that a file may include the
// system headers that define the published names as macros.
inline constexpr std::uint8_t kScGetDevType = 1;   // SC_GET_DEV_TYPE
inline constexpr std::uint8_t kScExecScsiCmd = 2;  // SC_EXEC_SCSI_CMD
inline constexpr std::uint8_t kScAbortSrb = 3;     // SC_ABORT_SRB

inline constexpr std::uint8_t kSsPending = 0;    // SS_PENDING
inline constexpr std::uint8_t kSsComp = 1;       // SS_COMP
inline constexpr std::uint8_t kSsAborted = 2;    // SS_ABORTED
inline constexpr std::uint8_t kSsAbortFail = 3;  // SS_ABORT_FAIL
inline constexpr std::uint8_t kSsErr = 4;        // SS_ERR

inline constexpr std::uint8_t kSrbDirIn = 0x08;        // SRB_DIR_IN
inline constexpr std::uint8_t kSrbDirOut = 0x10;       // SRB_DIR_OUT
inline constexpr std::uint8_t kSrbEventNotify = 0x40;  // SRB_EVENT_NOTIFY

inline constexpr std::uint8_t kScsiIoctlDataOut = 0;          // SCSI_IOCTL_DATA_OUT
inline constexpr std::uint8_t kScsiIoctlDataIn = 1;           // SCSI_IOCTL_DATA_IN
inline constexpr std::uint8_t kScsiIoctlDataUnspecified = 2;  // SCSI_IOCTL_DATA_UNSPECIFIED

#pragma pack(push, 1)

// SC_GET_DEV_TYPE (12 bytes).
struct SRB_GDEVBlock {
  std::uint8_t SRB_Cmd;
  volatile std::uint8_t SRB_Status;  // written by ASPI
  std::uint8_t SRB_HaId;
  std::uint8_t SRB_Flags;
  std::uint32_t SRB_Hdr_Rsvd;
  std::uint8_t SRB_Target;
  std::uint8_t SRB_Lun;
  std::uint8_t SRB_DeviceType;  // written by ASPI
  std::uint8_t SRB_Rsvd1;
};

// SC_EXEC_SCSI_CMD (80 bytes on 32-bit Windows).
struct SRB_ExecSCSICmd {
  std::uint8_t SRB_Cmd;
  volatile std::uint8_t SRB_Status;  // written by ASPI from its own context
  std::uint8_t SRB_HaId;
  std::uint8_t SRB_Flags;
  std::uint32_t SRB_Hdr_Rsvd;
  std::uint8_t SRB_Target;
  std::uint8_t SRB_Lun;
  std::uint16_t SRB_Rsvd1;
  std::uint32_t SRB_BufLen;
  std::uint8_t* SRB_BufPointer;
  std::uint8_t SRB_SenseLen;
  std::uint8_t SRB_CDBLen;
  std::uint8_t SRB_HaStat;
  std::uint8_t SRB_TargStat;
  void* SRB_PostProc;  // the completion event's handle
  std::uint8_t SRB_Rsvd2[20];
  std::uint8_t CDBByte[16];
  std::uint8_t SenseArea[16];
};

// SC_ABORT_SRB (12 bytes on 32-bit Windows).
struct SRB_Abort {
  std::uint8_t SRB_Cmd;
  volatile std::uint8_t SRB_Status;
  std::uint8_t SRB_HaId;
  std::uint8_t SRB_Flags;
  std::uint32_t SRB_Hdr_Rsvd;
  void* SRB_ToAbort;
};

#pragma pack(pop)

// SCSI_PASS_THROUGH_DIRECT with its natural alignment (44 bytes on 32-bit Windows).
struct SCSI_PASS_THROUGH_DIRECT {
  std::uint16_t Length;
  std::uint8_t ScsiStatus;
  std::uint8_t PathId;
  std::uint8_t TargetId;
  std::uint8_t Lun;
  std::uint8_t CdbLength;
  std::uint8_t SenseInfoLength;
  std::uint8_t DataIn;
  std::uint32_t DataTransferLength;
  std::uint32_t TimeOutValue;
  void* DataBuffer;
  std::uint32_t SenseInfoOffset;
  std::uint8_t Cdb[16];
};

// The pass-through request area: the request, a filler and the sense buffer (80 bytes on 32-bit
// Windows, the sense buffer at offset 48).
struct TPassThroughArea {
  SCSI_PASS_THROUGH_DIRECT Sptd;
  std::uint32_t Filler;
  std::uint8_t SenseBuffer[32];
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(SRB_GDEVBlock) == 12);
static_assert(offsetof(SRB_GDEVBlock, SRB_DeviceType) == 10);
static_assert(sizeof(SRB_ExecSCSICmd) == 80);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufLen) == 12);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufPointer) == 16);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == 20);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_TargStat) == 23);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_PostProc) == 24);
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) == 48);
static_assert(offsetof(SRB_ExecSCSICmd, SenseArea) == 64);
static_assert(sizeof(SRB_Abort) == 12);
static_assert(offsetof(SRB_Abort, SRB_ToAbort) == 8);
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 20);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 24);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 28);
static_assert(sizeof(TPassThroughArea) == 80);
static_assert(offsetof(TPassThroughArea, SenseBuffer) == 48);
#endif

}  // namespace omra
