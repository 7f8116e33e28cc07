#include "ui/qt/desktop.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/qt/qt_view.h"

namespace omra::qt {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Whether something listens on the Unix socket at `path`.
bool SocketAnswers(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

bool X11DisplayAnswers(const std::string& display) {
  // ":N", ":N.S" or "unix:N": a server on this machine at /tmp/.X11-unix/XN. A display on another
  // host (or a forwarded one) is taken as it stands.
  std::string rest;
  if (display.rfind(':', 0) == 0) {
    rest = display.substr(1);
  } else if (display.rfind("unix:", 0) == 0) {
    rest = display.substr(5);
  } else {
    return true;
  }
  std::string number;
  for (char c : rest) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) break;
    number += c;
  }
  if (number.empty()) return false;
  return SocketAnswers("/tmp/.X11-unix/X" + number);
}

bool WaylandDisplayAnswers(const std::string& display) {
  const std::string path =
      display.rfind('/', 0) == 0 ? display : Env("XDG_RUNTIME_DIR") + "/" + display;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

bool DesktopAvailable() {
  const std::string wayland = Env("WAYLAND_DISPLAY");
  if (!wayland.empty() && WaylandDisplayAnswers(wayland)) return true;
  const std::string x11 = Env("DISPLAY");
  return !x11.empty() && X11DisplayAnswers(x11);
}

std::unique_ptr<IProgramView> MakeDesktopView(int& argc, char** argv,
                                              const OperatorScript& script) {
  QtViewOptions options;
  options.script = script;
  return QtView::WithApplication(argc, argv, std::move(options));
}

void PaceVirtualPause(std::uint32_t ms, double pace) {
  if (!(pace > 0)) return;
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
