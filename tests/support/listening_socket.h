// A listening Unix socket in a fresh folder, removed afterwards: a display server that answers,
// for the tests that choose between the window and the terminal (Linux only).
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace omra::test {

// A Unix stream socket listening at `path`, not inherited by programs the test starts (they must
// not hold the display open); -1 when it cannot be made.
inline int ListenAt(const std::string& path, int backlog) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class ListeningSocket {
 public:
  explicit ListeningSocket(const std::string& name) {
    std::string pattern =
        (std::filesystem::path(::testing::TempDir()) / "omra-dpy-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    path_ = dir_ + "/" + name;
    fd_ = ListenAt(path_, 1);
  }
  ~ListeningSocket() {
    if (fd_ >= 0) ::close(fd_);
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

  const std::string& dir() const { return dir_; }
  const std::string& path() const { return path_; }
  bool listening() const { return fd_ >= 0; }

 private:
  std::string dir_;
  std::string path_;
  int fd_ = -1;
};

// A socket listening at /tmp/.X11-unix/X<number> for a number nobody uses; -1 when none can be
// made. `path` and `display` (":4700") are set on success.
inline int ListenAtFreeXDisplay(std::string& path, std::string& display) {
  ::mkdir("/tmp/.X11-unix", 01777);
  for (int number = 4700; number < 4800; ++number) {
    const std::string candidate = "/tmp/.X11-unix/X" + std::to_string(number);
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) == 0) continue;
    const int fd = ListenAt(candidate, 16);
    if (fd >= 0) {
      path = candidate;
      display = ":" + std::to_string(number);
      return fd;
    }
  }
  return -1;
}

// An X display on this machine whose server takes every connection (the system queues it) and
// never says a word: a hung server.
class SilentXDisplay {
 public:
  SilentXDisplay() { fd_ = ListenAtFreeXDisplay(path_, display_); }
  ~SilentXDisplay() {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
  }
  SilentXDisplay(const SilentXDisplay&) = delete;
  SilentXDisplay& operator=(const SilentXDisplay&) = delete;

  bool listening() const { return fd_ >= 0; }
  const std::string& display() const { return display_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::string display_;
};

// An X display on this machine that takes every connection and closes it at once, before the
// greeting: what a program meets when the server refuses it (no access cookie) or is starting
// afresh. Listens at /tmp/.X11-unix/X<number> for a number nobody uses.
class RefusingXDisplay {
 public:
  RefusingXDisplay() {
    fd_ = ListenAtFreeXDisplay(path_, display_);
    if (fd_ >= 0) serve_ = std::thread([this] { Serve(); });
  }
  ~RefusingXDisplay() {
    stop_ = true;
    if (serve_.joinable()) serve_.join();
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
  }
  RefusingXDisplay(const RefusingXDisplay&) = delete;
  RefusingXDisplay& operator=(const RefusingXDisplay&) = delete;

  bool listening() const { return fd_ >= 0; }
  // The DISPLAY value, e.g. ":4700".
  const std::string& display() const { return display_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client >= 0) ::close(client);
    }
  }

  int fd_ = -1;
  std::string path_;
  std::string display_;
  std::atomic<bool> stop_{false};
  std::thread serve_;
};

}  // namespace omra::test
