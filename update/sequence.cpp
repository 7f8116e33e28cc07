// The update as the operator starts it: the Start handler's work, the chain of steps, and the
// flash wrapped in the autorun switch that one drive family needs on 95/98/Me.
#include <cstdint>

#include "update/updater.h"

namespace omra {

void TUpdater::ProbeDrive() {
  DvdRomDrive = ProbeDvdRom();
  if (!DvdRomDrive) {
    ComboDriveB = false;
    DvdWriter = false;
    ComboDriveB = ProbeComboB();
    DvdWriter = ProbeDvdWriter();
  }
  ProbeLateWFamily();
}

void TUpdater::Start() {
  if (window_.ImageIdentity().empty()) {
    AddMessage("Err:File Error !!");
    return;
  }

  ProbeDrive();
  if (!LockForUpdate()) return;
  StartUpdate();
  UnlockAfterUpdate();
}

// Locks the drive list, enters the update span and claims the drive; false, with everything
// given back, when the drive is held elsewhere.
bool TUpdater::LockForUpdate() {
  UpdateRunning = true;
  window_.EnableDriveList(false);
  window_.RepaintDriveListNow();
  window_.SetProgress(10);
  window_.SetProgress(20);
  // From here on the window refuses to close, and the machine and a request to end the program
  // wait for the update, until the chain has ended. Entered once the window shows that the update
  // has begun: keeping the machine awake may take the system bus a moment.
  span_.Enter();
  // Nothing else may reach the drive meanwhile (a mount, another program): an update never
  // shares it. The system has said why in its box.
  if (!atapi_.ClaimCurrentDevice()) {
    AddMessage(kMsgDeviceInUse);
    window_.EnableDriveList(true);
    UpdateRunning = false;
    if (span_.Leave()) window_.CloseWindow();
    return false;
  }
  atapi_.StopPlayScan();
  atapi_.StopUnit();
  window_.EnableStartAndExit(false);
  return true;
}

void TUpdater::UnlockAfterUpdate() {
  atapi_.ReleaseCurrentDevice();
  window_.EnableStartAndExit(true);
  UpdateRunning = false;
  // The program was asked to end during the update: it does so now.
  if (span_.Leave()) window_.CloseWindow();
}

void TUpdater::StartUpdate() {
  if (!CheckSupportedDrive()) {
    // A "W0" drive that is not on the supported list is refused for good: the drive list stays
    // locked. Every other refusal unlocks it again.
    if (!ModelRefused) window_.EnableDriveList(true);
    return;
  }
  DetectSpecialModel();

  // The chain: the first step that fails ends it (it has said why).
  [this] {
    if (!CheckIdentity()) return;
    if (!SyncDriveRegion()) return;
    if (SpecialModel && !CheckDesignMatch()) return;
    if (!RunFlash()) return;
    window_.SetProgress(100);
    AddMessage("Flash Complete!!");
    if (!VerifyFlash()) return;
    AddMessage("Firmware Verify ok!!");
    PromptRestart();
  }();

  window_.EnableDriveList(true);
}

bool TUpdater::RunFlash() {
  window_.SetProgress(0);
  window_.SetProgressRange(0, 100);
  window_.SetProgress(20);

  const bool switch_autorun = !atapi_.UsesPassThrough() && LateWFamily;
  if (switch_autorun) {
    const AutorunSwitch result = SwitchAutorun(1, 0);
    if (result == AutorunSwitch::kSwitched) {
      // Windows must restart before the drive can be flashed; nothing has been sent, so this
      // run ends without a flash (and without claiming one failed).
      PromptRestartForAutorun();
      return false;
    }
    if (result == AutorunSwitch::kFailed) {
      AddMessage("Err:Change Setting Error.");
      return false;
    }
  }

  AddMessage("Flashing ..");
  const bool flashed = FlashBanks();
  if (!flashed) AddMessage("Err:Flash Fail!!");
  // The autorun value goes back on whether or not the flash worked.
  if (switch_autorun && SwitchAutorun(0, 1) == AutorunSwitch::kFailed) {
    AddMessage("Err:Change Setting Error.");
    return false;
  }
  return flashed;
}

}  // namespace omra
