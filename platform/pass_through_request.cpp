/*
 * Checks a pass-through request in a fixed order (control code, buffers, the request's own fields,
 * then the sense window) and returns the Win32 code of the first check that fails. Only when all
 * of them pass is the request copied out, with its direction turned into the ASPI flag.
 */
#include "platform/pass_through_request.h"

#include <algorithm>
#include <cstring>

#include "platform/ntio.h"

namespace omra {

std::uint32_t DecodePassThroughRequest(std::uint32_t code, const void* in, std::uint32_t in_size,
                                       const void* out, std::uint32_t out_size,
                                       PassThroughRequest& request) {
  // Another control code is refused before the buffers are looked at, so ERROR_INVALID_FUNCTION
  // wins over a bad buffer.
  if (code != kIoctlScsiPassThroughDirect) return kErrorInvalidFunction;
  constexpr std::uint32_t kAreaSize = sizeof(TPassThroughArea);
  constexpr std::uint32_t kSptdSize = sizeof(SCSI_PASS_THROUGH_DIRECT);
  if (in == nullptr || out == nullptr || in_size < kAreaSize || out_size < kAreaSize) {
    return kErrorInvalidParameter;
  }
  SCSI_PASS_THROUGH_DIRECT sptd;
  // Copied rather than read in place, so `in` need not meet the structure's alignment.
  std::memcpy(&sptd, in, kSptdSize);
  if (sptd.Length != kSptdSize || sptd.CdbLength == 0 || sptd.CdbLength > sizeof(sptd.Cdb) ||
      sptd.DataIn > kScsiIoctlDataUnspecified ||
      (sptd.DataTransferLength > 0 && sptd.DataBuffer == nullptr)) {
    return kErrorInvalidParameter;
  }
  // The sense bytes are written into the area, after the request and before its end on both
  // sides (an offset far out is refused even without sense bytes).
  const std::uint64_t sense_end =
      static_cast<std::uint64_t>(sptd.SenseInfoOffset) + sptd.SenseInfoLength;
  // The sum is taken in 64 bits so it cannot wrap: offset FFFFFFF0h with length 32 gives
  // 100000010h, above any area size.
  if (sense_end > std::min(in_size, out_size) ||
      (sptd.SenseInfoLength > 0 && sptd.SenseInfoOffset < kSptdSize)) {
    return kErrorInvalidParameter;
  }
  request.sptd = sptd;
  // DataIn 1 gives kSrbDirIn (08h), 0 gives kSrbDirOut (10h), 2 gives 0.
  request.direction = sptd.DataIn == kScsiIoctlDataIn    ? kSrbDirIn
                      : sptd.DataIn == kScsiIoctlDataOut ? kSrbDirOut
                                                         : 0;
  return 0;
}

}  // namespace omra
