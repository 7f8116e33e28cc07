#pragma once
// The one reading of a pass-through request (IOCTL_SCSI_PASS_THROUGH_DIRECT) for every
// implementation of INtDeviceIo that carries it out or looks into it: the request area must be
// whole on both sides, the request's own length field right, the command block 1 to 16 bytes,
// the direction one of the three, a data length backed by a buffer, and the sense bytes inside
// the area on both sides.
#include <cstdint>

#include "platform/scsi_requests.h"

namespace omra {

struct PassThroughRequest {
  SCSI_PASS_THROUGH_DIRECT sptd{};
  // The direction as TAtapi states it: kSrbDirIn, kSrbDirOut, or 0 for no data.
  std::uint8_t direction = 0;
};

// 0 when the request may go to the drive, with `request` filled from `in`; otherwise the Win32
// code the system answers with (ERROR_INVALID_FUNCTION for another control code,
// ERROR_INVALID_PARAMETER for a request it refuses) and `request` untouched.
std::uint32_t DecodePassThroughRequest(std::uint32_t code, const void* in, std::uint32_t in_size,
                                       const void* out, std::uint32_t out_size,
                                       PassThroughRequest& request);

}  // namespace omra
