// A listening Unix socket in a fresh folder, removed afterwards: a display server that answers,
// for the tests that choose between the window and the terminal (Linux only).
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace omra::test {

class ListeningSocket {
 public:
  explicit ListeningSocket(const std::string& name) {
    std::string pattern =
        (std::filesystem::path(::testing::TempDir()) / "omra-dpy-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    path_ = dir_ + "/" + name;
    // Not inherited: a program started by the test must not hold the display open.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    listening_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                 ::listen(fd_, 1) == 0;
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
  bool listening() const { return listening_; }

 private:
  std::string dir_;
  std::string path_;
  int fd_ = -1;
  bool listening_ = false;
};

}  // namespace omra::test
