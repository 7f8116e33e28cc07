#pragma once
// The desktop view on the simulator: a virtual machine with drives, the one TAtapi, the Qt view
// with its boxes answered by the test, and the TForm1.
#include <QMessageBox>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "atapi/tatapi.h"
#include "image/ofs_builder.h"
#include "sim/virtual_machine.h"
#include "ui/qt/form_window.h"
#include "ui/qt/qt_view.h"

namespace omra::qt::test {

// A box as the operator saw it and what was pressed.
struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  Qt::WindowFlags flags;
  bool has_parent = false;
  int answer = kIdNone;
};

inline sim::DriveConfig DemoDrive(std::string product = "DRV-0001P       ") {
  sim::DriveConfig config;
  config.vendor = "OMRA    ";
  config.product = std::move(product);
  config.revision = "1.00";
  config.family = {'W', '0'};
  config.kind = sim::DriveKind::kCdRw;
  config.dialect = sim::MemoryDialect::kB;
  return config;
}

class QtRig {
 public:
  QtRig() : image_(BuildDemoImage()) {
    slots_.Slot1 = image_.data();
    view.SetBoxAnswerer([this](QMessageBox& box) { Answer(box); });
  }
  ~QtRig() { view.Detach(); }

  sim::VirtualMachine machine;
  QtView view;
  std::unique_ptr<TAtapi> atapi;
  std::unique_ptr<TForm1> form;
  std::vector<SeenBox> boxes;
  // Buttons to press on the next boxes, in order; OK when they run out.
  std::vector<QMessageBox::StandardButton> presses;

  // Scans the drives, makes the window and runs FormCreate (boxes answered from `presses`).
  TForm1& Start() {
    Platform p = machine.platform();
    atapi = std::make_unique<TAtapi>(p.system, p.aspi, p.nt);
    form = std::make_unique<TForm1>(
        TFormServices{*atapi, view, p.system, p.registry, p.restart, p.span, slots_});
    view.Attach(*form);
    form->FormCreate();
    return *form;
  }

  // The usual start: the demo drive at D:, the window made and shown.
  TForm1& StartShownWithDemoDrive() {
    machine.AddDriveAtLetter('D', DemoDrive());
    TForm1& started = Start();
    Show();
    return started;
  }

  FormWindow& Window() { return *view.Window(); }

  // Shows the window and lets it paint and activate.
  void Show() {
    Window().show();
    QApplication::setActiveWindow(&Window());
    QCoreApplication::processEvents();
  }

 private:
  void Answer(QMessageBox& box) {
    SeenBox seen;
    seen.caption = box.windowTitle();
    seen.text = box.text();
    seen.icon = box.icon();
    seen.buttons = box.standardButtons();
    seen.flags = box.windowFlags();
    seen.has_parent = box.parent() != nullptr;
    QMessageBox::StandardButton press = QMessageBox::Ok;
    if (!presses.empty()) {
      press = presses.front();
      presses.erase(presses.begin());
    }
    if (QAbstractButton* button = box.button(press)) button->click();
    seen.answer = BoxResult(box);
    boxes.push_back(seen);
  }

  ByteVector image_;
  TImageSlots slots_{};
};

}  // namespace omra::qt::test
