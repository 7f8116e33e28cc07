// The update as the operator starts it: the Start handler, the chain of steps, and the flash
// wrapped in the autorun switch that one drive family needs on 95/98/Me.
#include <cstdint>

#include "app/form1.h"

namespace omra {
void TForm1::ProbeDrive() {
  DvdRomDrive = ProbeDvdRom();
  if (!DvdRomDrive) {
    ComboDriveB = false;
    DvdWriter = false;
    ComboDriveB = ProbeComboB();
    DvdWriter = ProbeDvdWriter();
  }
  ProbeLateWFamily();
}

void TForm1::BitBtn2Click() {
  view_.OperatorActed("start");
  if (Edit1.Text.empty()) {
    AddMessage("Err:File Error !!");
    return;
  }

  ProbeDrive();

  UpdateRunning = true;
  SetEnabled(ControlId::kSelDevice, false);
  view_.RepaintNow(ControlId::kSelDevice);
  SetProgress(10);
  SetProgress(20);
  // From here on the window refuses to close, and the machine and a request to end the program
  // wait for the update, until the chain has ended. Entered once the window shows that the update
  // has begun: keeping the machine awake may take the system bus a moment.
  span_.Enter();
  // Nothing else may reach the drive meanwhile (a mount, another program): an update never
  // shares it. The system has said why in its box.
  if (!atapi_.ClaimCurrentDevice()) {
    AddMessage(kMsgDeviceInUse);
    SetEnabled(ControlId::kSelDevice, true);
    UpdateRunning = false;
    if (span_.Leave()) view_.CloseWindow();
    return;
  }
  atapi_.StopPlayScan();
  atapi_.StopUnit();
  SetEnabled(ControlId::kBitBtn2, false);
  SetEnabled(ControlId::kBitBtn3, false);

  StartUpdate();

  atapi_.ReleaseCurrentDevice();
  SetEnabled(ControlId::kBitBtn2, true);
  SetEnabled(ControlId::kBitBtn3, true);
  UpdateRunning = false;
  // The program was asked to end during the update: it does so now.
  if (span_.Leave()) view_.CloseWindow();
}

void TForm1::StartUpdate() {
  if (!CheckSupportedDrive()) {
    // A "W0" drive that is not on the supported list is refused for good: the drive list stays
    // locked. Every other refusal unlocks it again.
    if (!ModelRefused) SetEnabled(ControlId::kSelDevice, true);
    return;
  }
  DetectSpecialModel();

  // The chain: the first step that fails ends it (it has said why).
  [this] {
    if (!CheckIdentity()) return;
    if (!SyncDriveRegion()) return;
    if (SpecialModel && !CheckDesignMatch()) return;
    if (!RunFlash()) return;
    SetProgress(100);
    AddMessage("Flash Complete!!");
    if (!VerifyFlash()) return;
    AddMessage("Firmware Verify ok!!");
    PromptRestart();
  }();

  SetEnabled(ControlId::kSelDevice, true);
}

bool TForm1::RunFlash() {
  SetProgress(0);
  SetProgressRange(0, 100);
  SetProgress(20);

  const bool switch_autorun = atapi_.IsNT == 0 && LateWFamily;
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
