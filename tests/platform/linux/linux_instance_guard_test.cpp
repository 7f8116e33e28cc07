// The Linux single-instance guard: one machine-wide name, across processes, environments and users.
#include "platform/linux/linux_instance_guard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace omra {
namespace {

// Each test has a name of its own, so that a copy of the program running on this machine, or
// another test process, is not in the way.
std::string GuardPrefix() {
  return "omraflash-test/" + std::to_string(::getpid()) + "/" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
}

TEST(LinuxGuard, SecondHolderIsToldItExistsUntilTheFirstEnds) {
  const std::string prefix = GuardPrefix();
  auto first = std::make_unique<LinuxInstanceGuard>(prefix);
  EXPECT_EQ(first->Acquire("MyAPP"), GuardResult::kCreated);
  EXPECT_EQ(first->Acquire("MyAPP"), GuardResult::kCreated);  // still its own
  {
    LinuxInstanceGuard second(prefix);
    EXPECT_EQ(second.Acquire("MyAPP"), GuardResult::kAlreadyExists);
    LinuxInstanceGuard other_name(prefix);
    EXPECT_EQ(other_name.Acquire("OtherAPP"), GuardResult::kCreated);
  }
  first.reset();
  LinuxInstanceGuard third(prefix);
  EXPECT_EQ(third.Acquire("MyAPP"), GuardResult::kCreated);
}

TEST(LinuxGuard, ANameTooLongForTheSocketFailsWithoutBlockingAnyone) {
  LinuxInstanceGuard guard(GuardPrefix());
  EXPECT_EQ(guard.Acquire(std::string(200, 'x')), GuardResult::kFailed);
  EXPECT_EQ(guard.Acquire("MyAPP"), GuardResult::kCreated);
}

// Another process, with another environment and (where this one may switch) another user, meets
// the same guard: the name is the machine's, not the user's or the session's.
TEST(LinuxGuard, HoldsAcrossProcessesEnvironmentsAndUsers) {
  const std::string prefix = GuardPrefix();
  const auto acquire_elsewhere = [&prefix] {
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("XDG_RUNTIME_DIR", "/nonexistent/run", 1);
      ::setenv("HOME", "/nonexistent", 1);
      ::setenv("TMPDIR", "/nonexistent/tmp", 1);
      if (::geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(10);
      }
      LinuxInstanceGuard guard(prefix);
      const GuardResult result = guard.Acquire("MyAPP");
      ::_exit(result == GuardResult::kCreated ? 0 : result == GuardResult::kAlreadyExists ? 1 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };

  EXPECT_EQ(acquire_elsewhere(), 0);  // nobody holds it: the other process may
  {
    LinuxInstanceGuard here(prefix);
    ASSERT_EQ(here.Acquire("MyAPP"), GuardResult::kCreated);
    EXPECT_EQ(acquire_elsewhere(), 1);
  }
  EXPECT_EQ(acquire_elsewhere(), 0);
}

}  // namespace
}  // namespace omra
