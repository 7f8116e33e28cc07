#pragma once
// The autorun notification of one drive family must be off while it is flashed on 95/98/Me.
// The value lives in the device registry under the drive's SCSI enumeration key.
#include <cstdint>

#include "atapi/tatapi.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace omra {

// What SwitchAutorun did. The values are the ones the update has always used for them.
enum class AutorunSwitch : std::uint8_t {
  kSwitched = 2,       // the value was `expected` and is now `wanted`
  kFailed = 3,         // no key, no matching instance, a value of the wrong type, a refused write
  kAlreadyWanted = 4,  // the value already was `wanted`
};

// Sets the drive's AutoInsertNotification from `expected` to `wanted` in the instance whose
// RevisionLevel is the drive's revision. No drive (null) fails. A missing device key is also
// told to the operator through `system`.
AutorunSwitch SwitchAutorun(IRegistry& registry, ISystem& system, const TDriveEntry* drive,
                            std::uint8_t expected, std::uint8_t wanted);

}  // namespace omra
