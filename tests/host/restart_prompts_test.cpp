// The two restart prompts and the restart they lead to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sim_form.h"

namespace omra::test {
namespace {

// The box text must match exactly, including the space starting the second line and the trailing
// space.
constexpr char kAutorunText[] =
    "The OS will be Rebooted.\n after restart finish, Don't forget to execute this update tool "
    "again!! ";

struct PromptCase {
  bool for_autorun;
  int answer;
  bool restarts;
};

TEST(RestartPrompts, BoxesAndAnswers) {
  // Only OK leads to a restart. Every other answer requests neither the privilege nor the reboot,
  // for both prompts.
  for (const PromptCase c : {PromptCase{false, kIdOk, true}, PromptCase{false, kIdNone, false},
                             PromptCase{true, kIdOk, true}, PromptCase{true, kIdCancel, false},
                             PromptCase{true, kIdNone, false}}) {
    SimForm sim;
    sim.AddDrive();
    TForm1& form = sim.Start();
    // The count taken first shows the prompts add no lines.
    const std::size_t lines = sim.Lines().size();
    sim.view.QueueAnswer(c.answer);
    if (c.for_autorun) {
      form.Updater().PromptRestartForAutorun();
    } else {
      form.Updater().PromptRestart();
    }
    // The prompt is the last box shown.
    const TMessageBox& box = sim.view.Boxes().back().Box;
    EXPECT_EQ(box.Text, c.for_autorun ? kAutorunText : "Reboot this computer right now ?");
    EXPECT_EQ(box.Caption, "Warning");
    EXPECT_EQ(box.Buttons, c.for_autorun ? MbButtons::kOkCancel : MbButtons::kOk);
    EXPECT_EQ(box.Icon, MbIcon::kWarning);
    EXPECT_TRUE(box.SystemModal);
    EXPECT_EQ(sim.machine.restart().PrivilegeRequests(), c.restarts ? 1 : 0);
    EXPECT_EQ(sim.machine.restart().RebootRequests(), c.restarts ? 1 : 0);
    EXPECT_EQ(sim.Lines().size(), lines);
  }
}

// Without the shutdown privilege the restart is asked for all the same; a refusal is silent.
TEST(RestartPrompts, RefusalsAreSilent) {
  SimForm sim;
  sim.AddDrive();
  TForm1& form = sim.Start();
  // Both the privilege request and the reboot will be refused.
  sim.machine.restart().SetPrivilegeRefused(true);
  sim.machine.restart().SetRebootRefused(true);
  const std::size_t lines = sim.Lines().size();
  const std::size_t boxes = sim.view.Boxes().size();
  form.Updater().PromptRestart();
  // The reboot is still requested once after the privilege is refused.
  EXPECT_EQ(sim.machine.restart().RebootRequests(), 1);
  EXPECT_EQ(sim.Lines().size(), lines);
  // Only the prompt box itself is added; neither refusal shows anything.
  EXPECT_EQ(sim.view.Boxes().size(), boxes + 1);
  EXPECT_TRUE(sim.view.ShownMessages().empty());
  EXPECT_TRUE(sim.machine.system().Messages().empty());
}

}  // namespace
}  // namespace omra::test
