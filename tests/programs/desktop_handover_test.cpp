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
#include <sstream>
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

// The window program looks at an X display for real before the toolkit does: a display that
// listens but refuses this program sends it to the terminal with a line that says so, where the
// toolkit would end the program. Other displays are left to the toolkit.
TEST(DesktopHandOver, AnXDisplayThatRefusesTheProgramIsNotTaken) {
  RefusingXDisplay refusing;
  ASSERT_TRUE(refusing.listening());
  struct Case {
    const char* name;
    std::optional<std::string> display;
    std::optional<std::string> platform;
    bool usable;
  };
  const Case cases[] = {
      {"no display at all", std::nullopt, std::nullopt, true},
      {"a refusing X display", refusing.display(), std::nullopt, false},
      {"the same, the X platform asked for", refusing.display(), "xcb", false},
      {"another toolkit platform asked for", refusing.display(), "offscreen", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvScope display("DISPLAY", c.display);
    EnvScope wayland("WAYLAND_DISPLAY", std::nullopt);
    EnvScope platform("QT_QPA_PLATFORM", c.platform);
    std::ostringstream err;
    X11DisplayHold hold;
    EXPECT_EQ(hold.Open(err, "omraflash"), c.usable);
    if (c.usable) {
      EXPECT_EQ(err.str(), "");
    } else {
      EXPECT_EQ(err.str(), "omraflash: the display " + refusing.display() +
                               " does not let this program in (no access, or not an X server); "
                               "the terminal view follows.\n");
    }
  }
}

}  // namespace
}  // namespace omra::test
