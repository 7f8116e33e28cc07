// The Linux single-instance guard: one machine-wide name, across processes, environments, users
// and network namespaces, and a second copy told who holds it.
#include "platform/linux/linux_instance_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace omra {
namespace {

// Each test has a name of its own, so that a copy of the program running on this machine, or
// another test process, is not in the way.
std::string GuardPrefix() {
  return "omraflash-test/" + std::to_string(::getpid()) + "/" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
}

// A lock folder of the test's own, writable by every user like the system's (sticky).
class LockFolder {
 public:
  LockFolder() {
    std::string pattern =
        (std::filesystem::path(::testing::TempDir()) / "omra-lock-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    ::chmod(path_.c_str(), 01777);
  }
  ~LockFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  LockFolder(const LockFolder&) = delete;
  LockFolder& operator=(const LockFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

constexpr uid_t kNobody = 65534;

// Runs `work` in a child process and gives its exit code; -1 when it did not end normally.
int RunElsewhere(const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(work());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether this process may act as another user (root, with setuid allowed).
bool CanBeNobody() {
  if (::geteuid() != 0) return false;
  return RunElsewhere([] { return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 ? 0 : 1; }) == 0;
}

// A guard held in another process until the object ends.
class HeldElsewhere {
 public:
  HeldElsewhere(const std::string& prefix, const std::string& folder, bool as_nobody) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      if (as_nobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(10);
      LinuxInstanceGuard guard(prefix, folder);
      const char result = guard.Acquire("MyAPP") == GuardResult::kCreated ? 'y' : 'n';
      if (::write(ready[1], &result, 1) != 1) ::_exit(11);
      char ignored;
      while (::read(release[0], &ignored, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char result = 0;
    held_ = ::read(ready[0], &result, 1) == 1 && result == 'y';
    ::close(ready[0]);
  }
  ~HeldElsewhere() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  HeldElsewhere(const HeldElsewhere&) = delete;
  HeldElsewhere& operator=(const HeldElsewhere&) = delete;
  bool held() const { return held_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

TEST(LinuxGuard, SecondHolderIsToldItExistsUntilTheFirstEnds) {
  const std::string prefix = GuardPrefix();
  LockFolder folder;
  auto first = std::make_unique<LinuxInstanceGuard>(prefix, folder.path());
  EXPECT_EQ(first->Acquire("MyAPP"), GuardResult::kCreated);
  EXPECT_EQ(first->Acquire("MyAPP"), GuardResult::kCreated);  // still its own
  {
    LinuxInstanceGuard second(prefix, folder.path());
    EXPECT_EQ(second.Acquire("MyAPP"), GuardResult::kAlreadyExists);
    // This process's own pid and user: the socket's peer credentials.
    EXPECT_EQ(second.Refusal(), "another copy is already running: process " +
                                    std::to_string(::getpid()) + " of user " +
                                    std::string(::getpwuid(::geteuid())->pw_name));
    LinuxInstanceGuard other_name(prefix, folder.path());
    EXPECT_EQ(other_name.Acquire("OtherAPP"), GuardResult::kCreated);
  }
  first.reset();
  LinuxInstanceGuard third(prefix, folder.path());
  EXPECT_EQ(third.Acquire("MyAPP"), GuardResult::kCreated);
}

TEST(LinuxGuard, ANameTooLongForTheSocketFailsWithoutBlockingAnyone) {
  LockFolder folder;
  LinuxInstanceGuard guard(GuardPrefix(), folder.path());
  EXPECT_EQ(guard.Acquire(std::string(200, 'x')), GuardResult::kFailed);
  EXPECT_EQ(guard.Acquire("MyAPP"), GuardResult::kCreated);
}

// Another process, with another environment and (where this one may switch) another user, meets
// the same guard: the name is the machine's, not the user's or the session's.
TEST(LinuxGuard, HoldsAcrossProcessesEnvironmentsAndUsers) {
  const std::string prefix = GuardPrefix();
  LockFolder folder;
  const auto acquire_elsewhere = [&prefix, &folder] {
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("XDG_RUNTIME_DIR", "/nonexistent/run", 1);
      ::setenv("HOME", "/nonexistent", 1);
      ::setenv("TMPDIR", "/nonexistent/tmp", 1);
      if (::geteuid() == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(10);
      }
      LinuxInstanceGuard guard(prefix, folder.path());
      const GuardResult result = guard.Acquire("MyAPP");
      ::_exit(result == GuardResult::kCreated ? 0 : result == GuardResult::kAlreadyExists ? 1 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };

  EXPECT_EQ(acquire_elsewhere(), 0);  // nobody holds it: the other process may
  {
    LinuxInstanceGuard here(prefix, folder.path());
    ASSERT_EQ(here.Acquire("MyAPP"), GuardResult::kCreated);
    EXPECT_EQ(acquire_elsewhere(), 1);
  }
  EXPECT_EQ(acquire_elsewhere(), 0);
}

// A guard that another user holds (a copy of theirs, or a program of theirs that took the name
// or the lock file) is named as such: the holder's process and user.
TEST(LinuxGuard, AGuardHeldByAnotherUserIsNamedWithItsProcessAndUser) {
  if (!CanBeNobody()) {
    GTEST_SKIP() << "needs root allowed to switch to the user nobody (uid 65534)";
  }
  struct Case {
    const char* name;
    bool with_socket;  // the holder's own socket is seen (same network namespace)
  };
  for (const Case& c : {Case{"socket and lock file", true}, Case{"lock file alone", false}}) {
    SCOPED_TRACE(c.name);
    LockFolder folder;
    const std::string prefix = GuardPrefix();
    // Without the socket in the way, the holder's name differs: only the lock file meets.
    HeldElsewhere holder(c.with_socket ? prefix : prefix + "other/", folder.path(), true);
    ASSERT_TRUE(holder.held());
    LinuxInstanceGuard guard(prefix, folder.path());
    EXPECT_EQ(guard.Acquire("MyAPP"), GuardResult::kAlreadyExists);
    const std::string& refusal = guard.Refusal();
    EXPECT_NE(refusal.find("process " + std::to_string(holder.pid()) +
                           " of user nobody, another "
                           "user than this program's (root)"),
              std::string::npos)
        << refusal;
    if (!c.with_socket) {
      EXPECT_NE(refusal.find("holds the lock file " + guard.LockPath("MyAPP")), std::string::npos)
          << refusal;
    }
  }
}

// Another network namespace (a container, `unshare -n`) sees none of this one's abstract socket
// names: the lock file still keeps a second copy from starting there.
TEST(LinuxGuard, HoldsAcrossNetworkNamespaces) {
  const auto in_other_namespace = [](const std::function<int()>& work) {
    return RunElsewhere([&work] { return ::unshare(CLONE_NEWNET) == 0 ? work() : 20; });
  };
  if (in_other_namespace([] { return 0; }) != 0) {
    GTEST_SKIP() << "a new network namespace is not permitted here (unshare -n needs "
                    "CAP_SYS_ADMIN, or user namespaces)";
  }
  const std::string prefix = GuardPrefix();
  LockFolder folder;
  LinuxInstanceGuard here(prefix, folder.path());
  ASSERT_EQ(here.Acquire("MyAPP"), GuardResult::kCreated);
  const auto acquire = [&prefix](const std::string& lock_folder) {
    return [prefix, lock_folder] {
      LinuxInstanceGuard guard(prefix, lock_folder);
      const GuardResult result = guard.Acquire("MyAPP");
      if (result != GuardResult::kAlreadyExists) return result == GuardResult::kCreated ? 0 : 2;
      const bool named =
          guard.Refusal().find("process " + std::to_string(::getppid())) != std::string::npos;
      return named ? 1 : 3;
    };
  };
  // The socket alone would let a second copy run there.
  EXPECT_EQ(in_other_namespace(acquire("")), 0);
  EXPECT_EQ(in_other_namespace(acquire(folder.path())), 1);
}

// What another user may leave in the lock folder before the program first runs: a link (to a
// file of root's), something that is not a file, or a file of theirs they hold locked. None is
// followed or written; each is named, and the program does not start.
TEST(LinuxGuard, APlantedLockFileIsRefusedAndNamed) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const std::string& target)> plant;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"a link to another file",
       [](const std::string& path, const std::string& target) {
         ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
       },
       "is a symbolic link"},
      {"a dangling link",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(::symlink("/nonexistent/omra", path.c_str()), 0);
       },
       "is a symbolic link"},
      {"a named pipe",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
       },
       "is not a plain file"},
      {"a folder",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
       },
       "is not a plain file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockFolder folder;
    const std::string target = folder.path() + "/precious";
    std::ofstream(target) << "keep";
    ::chmod(target.c_str(), 0600);
    LinuxInstanceGuard guard(GuardPrefix(), folder.path());
    c.plant(guard.LockPath("MyAPP"), target);
    EXPECT_EQ(guard.Acquire("MyAPP"), GuardResult::kAlreadyExists);
    EXPECT_NE(guard.Refusal().find("the lock file " + guard.LockPath("MyAPP") + " " + c.said),
              std::string::npos)
        << guard.Refusal();
    // Nothing was made through the link, and the target is as it was.
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    std::ifstream in(target);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
  }
}

// The lock file is made readable by every user's copy, whatever the umask of the first.
TEST(LinuxGuard, TheLockFileIsAPlainFileEveryUserCanOpen) {
  LockFolder folder;
  const mode_t saved = ::umask(077);
  LinuxInstanceGuard guard(GuardPrefix(), folder.path());
  const GuardResult result = guard.Acquire("MyAPP");
  ::umask(saved);
  ASSERT_EQ(result, GuardResult::kCreated);
  struct stat info {};
  ASSERT_EQ(::lstat(guard.LockPath("MyAPP").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(info.st_size, 0);
}

}  // namespace
}  // namespace omra
