#include "programs/desktop_handover.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace omra {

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
  // Non-blocking: a server whose queue of new connections is full (one that never accepts) would
  // keep a blocking connect waiting for good.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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

// The folder of this program's own file (not of argv[0], which the caller chose).
std::string OwnFolder() {
  std::array<char, 4096> path{};
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  const std::string self(path.data(), static_cast<std::size_t>(n));
  const auto slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash);
}

}  // namespace

bool DesktopAvailable() {
  const std::string wayland = Env("WAYLAND_DISPLAY");
  if (!wayland.empty() && WaylandDisplayAnswers(wayland)) return true;
  const std::string x11 = Env("DISPLAY");
  return !x11.empty() && X11DisplayAnswers(x11);
}

void HandOverToDesktop(const char* program, char** argv) {
  for (const std::string& folder : {OwnFolder(), std::string(OMRA_HELPER_DIR)}) {
    if (folder.empty()) continue;
    const std::string path = folder + "/" + program;
    // argv[0] stays as the operator typed it: the window's class and name follow it.
    if (::access(path.c_str(), X_OK) == 0) ::execv(path.c_str(), argv);
  }
}

int EndWindowProgram(int code) {
#if defined(__SANITIZE_ADDRESS__)
  return code;
#else
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(code);
#endif
}

X11DisplayHold::~X11DisplayHold() {
  if (connection_ != nullptr && disconnect_ != nullptr) disconnect_(connection_);
  // The library stays loaded: the toolkit uses it too.
}

bool X11DisplayHold::Open(std::ostream& err, const char* program) {
  const std::string platform = Env("QT_QPA_PLATFORM");
  if (!platform.empty() && platform.rfind("xcb", 0) != 0) return true;
  const std::string display = Env("DISPLAY");
  if (display.empty()) return true;
  const std::string wayland = Env("WAYLAND_DISPLAY");
  if (platform.empty() && !wayland.empty() && WaylandDisplayAnswers(wayland)) return true;

  // The X client library the toolkit itself loads; without it the toolkit says what is missing.
  library_ = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) return true;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  auto connect = reinterpret_cast<Connect>(::dlsym(library_, "xcb_connect"));
  auto has_error = reinterpret_cast<HasError>(::dlsym(library_, "xcb_connection_has_error"));
  disconnect_ = reinterpret_cast<void (*)(void*)>(::dlsym(library_, "xcb_disconnect"));
  if (connect == nullptr || has_error == nullptr || disconnect_ == nullptr) return true;

  // The connection is made on a thread of its own, so that a server that takes it and never
  // sends its greeting (xcb_connect waits for it without a limit) costs this program a second or
  // two, not its run: past the limit the thread is left waiting and gives up whatever it gets.
  struct Attempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    void* connection = nullptr;
  };
  const auto attempt = std::make_shared<Attempt>();
  const auto disconnect = disconnect_;
  // A server that closes the connection before its greeting makes the client's write of the
  // greeting request raise SIGPIPE, which would end the program: held while connecting (the
  // thread inherits the mask), and a pending one taken before the mask is put back.
  sigset_t broken_pipe;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &broken_pipe, &old_mask);
  std::thread([attempt, connect, has_error, disconnect] {
    void* found = nullptr;
    // A server starting afresh (its last client just left) refuses for a moment: a few tries.
    constexpr int kTries = 5;
    constexpr auto kBetweenTries = std::chrono::milliseconds(40);
    for (int tried = 0; tried < kTries && found == nullptr; ++tried) {
      if (tried > 0) std::this_thread::sleep_for(kBetweenTries);
      void* connection = connect(nullptr, nullptr);
      if (connection != nullptr && has_error(connection) == 0) {
        found = connection;
      } else if (connection != nullptr) {
        disconnect(connection);
      }
    }
    const std::lock_guard<std::mutex> lock(attempt->mutex);
    if (attempt->abandoned) {
      if (found != nullptr) disconnect(found);
    } else {
      attempt->connection = found;
    }
    attempt->done = true;
    attempt->finished.notify_one();
  }).detach();
  bool answered = false;
  {
    std::unique_lock<std::mutex> lock(attempt->mutex);
    answered = attempt->finished.wait_for(lock, kDisplayAnswerLimit, [&] { return attempt->done; });
    if (answered) {
      connection_ = attempt->connection;
    } else {
      attempt->abandoned = true;
    }
  }
  const timespec now{};
  while (sigtimedwait(&broken_pipe, nullptr, &now) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (connection_ != nullptr) return true;

  if (!answered) {
    err << program << ": the display " << display
        << " does not answer (its server takes the connection but says nothing); the terminal "
           "view follows."
        << std::endl;
    return false;
  }
  err << program << ": the display " << display
      << " does not let this program in (no access, or not an X server); the terminal view "
         "follows."
      << std::endl;
  return false;
}

}  // namespace omra
