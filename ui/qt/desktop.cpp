/*
 * Keeps the Qt application object in the holder owned by main, builds the Qt view carrying the
 * operator script, and plays simulated pauses in real time while the window keeps handling events.
 */
#include "ui/qt/desktop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "ui/qt/qt_view.h"

namespace omra::qt {

DesktopApplication::DesktopApplication() = default;
DesktopApplication::~DesktopApplication() = default;

std::unique_ptr<IProgramView> MakeDesktopView(DesktopApplication& application, int& argc,
                                              char** argv, const OperatorScript& script) {
  // Made only on the first call, which is the only one whose argc and argv matter.
  if (!application.app_) application.app_ = QtView::MakeApplication(argc, argv);
  QtViewOptions options;
  options.script = script;
  return std::make_unique<QtView>(std::move(options));
}

void PaceVirtualPause(std::uint32_t ms, double pace) {
  // Also returns for NaN.
  if (!(pace > 0)) return;
  // Scales virtual time: 3000 ms at pace 20 waits 150 ms; under 1 ms waits nothing.
  const double real_ms = ms / pace;
  if (real_ms < 1) return;
  QElapsedTimer timer;
  timer.start();
  // In short slices, so that the window keeps up while the program waits.
  constexpr qint64 kSliceMs = 15;
  for (;;) {
    QCoreApplication::processEvents();
    const qint64 left = static_cast<qint64>(real_ms) - timer.elapsed();
    if (left <= 0) break;
    QThread::msleep(static_cast<unsigned long>(left < kSliceMs ? left : kSliceMs));
  }
}

}  // namespace omra::qt
