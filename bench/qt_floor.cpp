// The floor of a window run under this toolkit: a bare Qt Widgets program that shows one label
// and quits. A window run of OMRAFlash is measured beside it (docs/performance.md).
#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("OMRAFlash"));
  label.show();
  QTimer::singleShot(0, &app, &QApplication::quit);
  return QApplication::exec();
}
