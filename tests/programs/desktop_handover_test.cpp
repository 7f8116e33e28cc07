// Choosing between the desktop and the terminal: a display that is set but does not answer must
// not be taken (the window program would end instead of the program going on in the terminal).
#include "programs/desktop_handover.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/listening_socket.h"

namespace omra::test {
namespace {

// Sets an environment variable for the life of the object, then puts the old value back.
class EnvScope {
 public:
  EnvScope(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvScope() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DesktopHandOver, DisplayIsTakenOnlyWhenItCanBeReached) {
  ListeningSocket wayland("wayland-test");
  ASSERT_TRUE(wayland.listening());
  const std::string plain_file = wayland.dir() + "/not-a-socket";
  std::ofstream(plain_file) << "x";

  struct Case {
    const char* name;
    std::optional<std::string> display;
    std::optional<std::string> wayland_display;
    std::optional<std::string> runtime_dir;
    bool available;
  };
  const Case cases[] = {
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, false},
      {"empty DISPLAY", "", std::nullopt, std::nullopt, false},
      {"local X display nobody serves", ":4711", std::nullopt, std::nullopt, false},
      {"malformed local display", ":", std::nullopt, std::nullopt, false},
      {"remote X display", "otherhost:0", std::nullopt, std::nullopt, true},
      {"wayland socket by path", std::nullopt, wayland.path(), std::nullopt, true},
      {"wayland socket by name", std::nullopt, "wayland-test", wayland.dir(), true},
      {"wayland name without socket", std::nullopt, "wayland-none", wayland.dir(), false},
      {"wayland path to a plain file", std::nullopt, plain_file, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvScope display("DISPLAY", c.display);
    EnvScope wayland_display("WAYLAND_DISPLAY", c.wayland_display);
    EnvScope runtime("XDG_RUNTIME_DIR", c.runtime_dir);
    EXPECT_EQ(DesktopAvailable(), c.available);
  }
}

}  // namespace
}  // namespace omra::test
