// Text on its way to a terminal: no byte can drive it, whichever way the high bytes go.
#include "platform/terminal_safe.h"

#include <gtest/gtest.h>

#include <string>

namespace omra {
namespace {

TEST(TerminalSafe, ControlBytesAndTheBackslashAreEscapedHighBytesAsAsked) {
  struct Case {
    std::string raw;
    std::string escaped;  // HighBytes::kEscaped
    std::string kept;     // HighBytes::kKept
  };
  for (const Case& c : {
           Case{"OMRA DRV-0001P 1.00", "OMRA DRV-0001P 1.00", "OMRA DRV-0001P 1.00"},
           Case{"1.0\x1b[2J", "1.0\\x1B[2J", "1.0\\x1B[2J"},
           Case{std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
           Case{"\\x9B", "\\x5Cx9B", "\\x5Cx9B"},
           Case{"del\x7f", "del\\x7F", "del\\x7F"},
           // The C1 controls (a one-byte CSI) are escaped either way; the letters past 7Fh only
           // when asked.
           Case{"\x9b"
                "2J",
                "\\x9B2J", "\\x9B2J"},
           Case{"caf\xc3\xa9", "caf\\xC3\\xA9", "caf\xc3\xa9"},
           Case{"caf\xe9\xff", "caf\\xE9\\xFF", "caf\xe9\xff"},
       }) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(TerminalSafe(c.raw, HighBytes::kEscaped), c.escaped);
    EXPECT_EQ(TerminalSafe(c.raw, HighBytes::kKept), c.kept);
  }
}

}  // namespace
}  // namespace omra
