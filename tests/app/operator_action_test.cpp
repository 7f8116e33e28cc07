/*
 * Checks ParseOperatorAction and IsScriptableOperatorAction against one table of words: each case
 * gives the kind the parser must return (none when it rejects the word), the row it must carry and
 * whether a script may hold the word. A select word parses whatever follows its colon, but it gets
 * a row, and becomes scriptable, only for one to three decimal digits, so "select:007" gives row 7
 * and "select:1000" gives no row.
 */
#include "app/operator_action.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace omra {
namespace {

// What each word parses to, and whether a scenario or a script may hold it: the console menu
// runs every word the parser takes, a script only those that name what they do.
TEST(OperatorAction, WordsParseAndScriptsHoldOnlyWhatNamesARow) {
  using Kind = OperatorAction::Kind;
  struct Case {
    const char* text = "";
    // An empty kind means the parser must reject the word, as it does for the capitalised "Start",
    // a bare "select" and the empty text.
    std::optional<Kind> kind = std::nullopt;
    std::optional<int> row = std::nullopt;
    bool scriptable = false;
  };
  const Case cases[] = {
      {.text = "start", .kind = Kind::kStart, .scriptable = true},
      {.text = "exit", .kind = Kind::kExit, .scriptable = true},
      {.text = "eject", .kind = Kind::kEject, .scriptable = true},
      {.text = "statusbar-dblclick", .kind = Kind::kStatusBarDblClick, .scriptable = true},
      {.text = "select:0", .kind = Kind::kSelect, .row = 0, .scriptable = true},
      {.text = "select:007", .kind = Kind::kSelect, .row = 7, .scriptable = true},
      {.text = "select:999", .kind = Kind::kSelect, .row = 999, .scriptable = true},
      {.text = "select:1000", .kind = Kind::kSelect, .scriptable = false},
      {.text = "select:abc", .kind = Kind::kSelect, .scriptable = false},
      {.text = "select:1x", .kind = Kind::kSelect, .scriptable = false},
      {.text = "select:-1", .kind = Kind::kSelect, .scriptable = false},
      {.text = "select:", .kind = Kind::kSelect, .scriptable = false},
      {.text = "Start", .scriptable = false},
      {.text = "select", .scriptable = false},
      {.text = "", .scriptable = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<OperatorAction> action = ParseOperatorAction(c.text);
    // ASSERT rather than EXPECT, so that the test stops before *c.kind is read for a word the
    // parser wrongly took.
    ASSERT_EQ(action.has_value(), c.kind.has_value());
    if (action) {
      EXPECT_EQ(action->kind, *c.kind);
      EXPECT_EQ(action->row, c.row);
    }
    EXPECT_EQ(IsScriptableOperatorAction(c.text), c.scriptable);
  }
  // A row that does not parse still keeps the text after the colon in row_text.
  EXPECT_EQ(ParseOperatorAction("select:abc")->row_text, "abc");
}

}  // namespace
}  // namespace omra
