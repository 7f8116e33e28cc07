// The single-instance guard on Linux: a lock file in the runtime folder.
#include "platform/linux/linux_instance_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace omra {
namespace {

// Tests the Linux single-instance guard against a real folder: each test gets a fresh directory
// under the test temp folder, wiped before and after. The tests check that a second guard on the
// same name sees kAlreadyExists while the first lives, that the lock file is mode 0600, that a
// symlink at the lock path makes Acquire fail without touching its target, and how names become
// file names.
class LinuxGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and separate tests out of each other's
    // folders.
    dir = std::filesystem::path(::testing::TempDir()) /
          ("guard_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run that ended before TearDown.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(LinuxGuard, SecondHolderIsToldItExistsUntilTheFirstEnds) {
  auto first = std::make_unique<LinuxInstanceGuard>(dir.string());
  EXPECT_EQ(first->Acquire("MyAPP"), GuardResult::kCreated);
  {
    LinuxInstanceGuard second(dir.string());
    EXPECT_EQ(second.Acquire("MyAPP"), GuardResult::kAlreadyExists);
  }
  // Destroying the first guard must release the name, so the third guard can create it again.
  first.reset();
  LinuxInstanceGuard third(dir.string());
  EXPECT_EQ(third.Acquire("MyAPP"), GuardResult::kCreated);
  struct stat info {};
  ASSERT_EQ(::stat(third.LockPath("MyAPP").c_str(), &info), 0);
  // Only the permission bits are compared; the file-type bits in st_mode are masked off.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LinuxGuard, SymlinkAtTheLockPathIsNotFollowed) {
  const auto target = dir / "elsewhere";
  { std::ofstream(target) << "keep"; }
  LinuxInstanceGuard guard(dir.string());
  std::filesystem::create_symlink(target, guard.LockPath("MyAPP"));
  EXPECT_EQ(guard.Acquire("MyAPP"), GuardResult::kFailed);
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

TEST_F(LinuxGuard, NameCannotLeaveTheFolder) {
  LinuxInstanceGuard guard(dir.string());
  // For "../x/y" the dots and slashes each come out as '_', giving "___x_y", so the lock stays
  // inside dir.
  EXPECT_EQ(guard.LockPath("../x/y"), dir.string() + "/omraflash-___x_y.lock");
}

}  // namespace
}  // namespace omra
