#pragma once
// --check: would the carried firmware take on this machine's drives? The drives are found as at
// start-up and each listed drive goes through what an update reads before it writes anything:
// the probes, the compatibility chain, the region comparison, the design check of the special
// model and the memory read the bank transfer needs. Only commands that read are sent (a gate in
// front of the transport keeps every other one back); no box is shown and nothing is asked.
#include <iosfwd>

#include "image/ofs_image.h"
#include "platform/platform.h"

namespace omra {

// Exit codes of the check.
inline constexpr int kCheckFits = 0;    // the carried firmware would update at least one drive
inline constexpr int kCheckNoFit = 1;   // it fits no drive, or there is no drive
inline constexpr int kCheckFailed = 2;  // the check could not be carried out

// Runs the check on the platform's drives with the given image slots and writes the report
// (lines ended by '\n') to `report`. Returns one of the exit codes above.
int RunCheck(const Platform& platform, const TImageSlots& images, std::ostream& report);

}  // namespace omra
