#pragma once
// The window on the simulator: a virtual machine with drives, the one TAtapi, a scripted view and
// the TForm1 with chosen image slots. Header-only so that every test folder can use it.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/form1.h"
#include "atapi/tatapi.h"
#include "image/ofs_builder.h"
#include "sim/virtual_machine.h"
#include "tests/support/scripted_view.h"

namespace omra::test {

// An image whose bank 0 names the given identity (and carries the design marker when asked).
inline ByteVector MakeImage(std::string_view vendor, std::string_view product,
                            std::string_view revision, std::array<std::uint8_t, 2> family,
                            bool design_marker = false) {
  const auto block = MakeIdentityBlock(vendor, product, revision, family);
  return BuildOfsImage({MakePlainBank0(block, design_marker)}, /*scramble=*/true);
}

// A drive configuration with the given identity.
inline sim::DriveConfig DriveWith(std::string vendor, std::string product, std::string revision,
                                  std::array<char, 2> family = {'W', '0'}) {
  sim::DriveConfig config;
  config.vendor = std::move(vendor);
  config.product = std::move(product);
  config.revision = std::move(revision);
  config.family = family;
  return config;
}

class SimForm {
 public:
  // nt_family: drives at drive letters (pass-through); otherwise at ASPI addresses.
  explicit SimForm(bool nt_family = true) : machine(nt_family) {
    images_.reserve(2);
    SetSlots(BuildDemoImage());
  }

  sim::VirtualMachine machine;
  ScriptedView view;
  std::unique_ptr<TAtapi> atapi;
  std::unique_ptr<TForm1> form;
  TImageSlots image_slots{};

  // A drive at the next free place: letters from D: on the NT family, targets 0, 1, ... of
  // adapter 0 on 95/98/Me.
  sim::VirtualDrive& AddDrive(sim::DriveConfig config = {}) {
    const int n = next_drive_++;
    if (machine.system().IsNtFamily()) {
      return machine.AddDriveAtLetter(static_cast<char>('D' + n), std::move(config));
    }
    return machine.AddDriveAtAspi(
        sim::AspiAddress{static_cast<std::uint8_t>(n / 8), static_cast<std::uint8_t>(n % 8), 0},
        std::move(config));
  }

  // The slots the program carries; an empty image leaves the slot empty.
  void SetSlots(ByteVector slot1, ByteVector slot2 = {}) {
    images_.clear();
    images_.push_back(std::move(slot1));
    images_.push_back(std::move(slot2));
    image_slots.Slot1 = images_[0].empty() ? nullptr : images_[0].data();
    image_slots.Slot2 = images_[1].empty() ? nullptr : images_[1].data();
  }

  // Constructs the TAtapi (it scans the drives now) and the window, without FormCreate.
  TForm1& Build() {
    Platform p = machine.platform();
    atapi = std::make_unique<TAtapi>(p.system, p.aspi, p.nt);
    form = std::make_unique<TForm1>(
        TFormServices{*atapi, view, p.system, p.registry, p.restart, p.span, image_slots});
    return *form;
  }

  // Build and FormCreate, answering the boxes with `answers` (then OK).
  TForm1& Start(std::vector<int> answers = {}) {
    view.QueueAnswers(answers);
    Build();
    form->FormCreate();
    return *form;
  }

  const std::vector<std::string>& Lines() const { return form->ListBox1.Items; }

  // The drive-table row the current drive is, -1 when none matches.
  int CurrentRow() const {
    for (int r = 0; r < atapi->DriveCount; ++r) {
      const TDriveEntry& e = atapi->Drives[static_cast<std::size_t>(r)];
      const bool same = atapi->UsesPassThrough()
                            ? e.Handle == atapi->DeviceHandle
                            : (e.AdapterNo == atapi->AdapterNo && e.TargetNo == atapi->TargetNo &&
                               e.LunNo == atapi->LunNo);
      if (same) return r;
    }
    return -1;
  }

 private:
  std::vector<ByteVector> images_;
  int next_drive_ = 0;
};

}  // namespace omra::test
