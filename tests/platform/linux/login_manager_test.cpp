// The login manager over D-Bus: the inhibitor lock of an update, the restart request, and their
// time limits. A login manager of our own answers on a private connection; the calls wait on a
// clock that moves only when neither side has anything left to do, so a time-out costs no time.
#include "platform/linux/login_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/linux_restart.h"
#include "platform/linux/linux_update_span.h"
#include "tests/support/listening_socket.h"

namespace omra {
namespace {

enum class Answer { kReply, kError, kNever };

class FakeLoginManager {
 public:
  Answer inhibit = Answer::kReply;
  Answer reboot = Answer::kReply;

  struct Call {
    std::string destination, path, interface, member, signature;
    std::vector<std::string> strings;
    int flag = -1;
  };
  std::vector<Call> calls;
  std::uint64_t now_usec = 1'000'000;
  int open_error = 0;  // the bus cannot be reached when set

  ~FakeLoginManager() {
    for (sd_bus* server : servers_) sd_bus_flush_close_unref(server);
    for (int fd : lock_ends_) ::close(fd);
  }

  LoginManager Manager() {
    return LoginManager(
        [this](sd_bus** bus) { return Open(bus); },
        BusWaiting{[this] { return now_usec; },
                   [this](sd_bus* bus, std::uint64_t usec) { return Wait(bus, usec); }});
  }

  // Whether the inhibitor lock handed out last is still held by someone.
  bool LockHeld() const {
    pollfd p{lock_ends_.back(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }
  std::size_t LocksHandedOut() const { return lock_ends_.size(); }

 private:
  int Open(sd_bus** out) {
    if (open_error != 0) return -open_error;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
      return -errno;
    }
    sd_bus* server = nullptr;
    sd_id128_t id;
    EXPECT_GE(sd_id128_randomize(&id), 0);
    EXPECT_GE(sd_bus_new(&server), 0);
    EXPECT_GE(sd_bus_set_fd(server, fds[0], fds[0]), 0);
    EXPECT_GE(sd_bus_set_server(server, 1, id), 0);
    EXPECT_GE(sd_bus_negotiate_fds(server, 1), 0);
    EXPECT_GE(sd_bus_add_filter(server, nullptr, OnMessage, this), 0);
    EXPECT_GE(sd_bus_start(server), 0);
    servers_.push_back(server);

    sd_bus* client = nullptr;
    EXPECT_GE(sd_bus_new(&client), 0);
    EXPECT_GE(sd_bus_set_fd(client, fds[1], fds[1]), 0);
    EXPECT_GE(sd_bus_negotiate_fds(client, 1), 0);
    const int r = sd_bus_start(client);
    if (r < 0) {
      sd_bus_unref(client);
      return r;
    }
    *out = client;
    return 0;
  }

  // The server side does its part; only when both sides are idle does time pass.
  int Wait(sd_bus* client, std::uint64_t usec) {
    bool worked = false;
    for (sd_bus* server : servers_) {
      while (sd_bus_process(server, nullptr) > 0) worked = true;
    }
    if (worked) return 1;
    pollfd p{sd_bus_get_fd(client), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) return 1;
    now_usec += usec;
    return 0;
  }

  static int OnMessage(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<FakeLoginManager*>(userdata);
    if (!sd_bus_message_is_method_call(m, nullptr, nullptr)) return 0;
    Call call;
    const auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
    call.destination = text(sd_bus_message_get_destination(m));
    call.path = text(sd_bus_message_get_path(m));
    call.interface = text(sd_bus_message_get_interface(m));
    call.member = text(sd_bus_message_get_member(m));
    call.signature = text(sd_bus_message_get_signature(m, 1));
    Answer answer = Answer::kError;
    if (call.member == "Inhibit") {
      const char* s[4] = {};
      sd_bus_message_read(m, "ssss", &s[0], &s[1], &s[2], &s[3]);
      for (const char* each : s) call.strings.push_back(text(each));
      answer = self->inhibit;
    } else if (call.member == "Reboot") {
      sd_bus_message_read(m, "b", &call.flag);
      answer = self->reboot;
    }
    self->calls.push_back(call);
    if (answer == Answer::kNever) return 1;
    if (answer == Answer::kError) {
      return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.AccessDenied",
                                        "not for you");
    }
    if (call.member == "Inhibit") {
      int pipe_fds[2];
      if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -errno;
      self->lock_ends_.push_back(pipe_fds[0]);
      const int r = sd_bus_reply_method_return(m, "h", pipe_fds[1]);
      ::close(pipe_fds[1]);  // the reply carries its own copy
      return r;
    }
    return sd_bus_reply_method_return(m, "");
  }

  std::vector<sd_bus*> servers_;
  std::vector<int> lock_ends_;  // our end of each lock handed out
};

TEST(LoginManagerInhibit, HoldsABlockLockOnSleepShutdownAndIdleForTheSpan) {
  FakeLoginManager logind;
  LoginManager manager = logind.Manager();
  LinuxUpdateSpan span(manager);

  span.Enter();
  ASSERT_EQ(logind.calls.size(), 1u);
  const auto& call = logind.calls[0];
  EXPECT_EQ(call.destination, "org.freedesktop.login1");
  EXPECT_EQ(call.path, "/org/freedesktop/login1");
  EXPECT_EQ(call.interface, "org.freedesktop.login1.Manager");
  EXPECT_EQ(call.member, "Inhibit");
  EXPECT_EQ(call.signature, "ssss");
  ASSERT_EQ(call.strings.size(), 4u);
  EXPECT_EQ(call.strings[0], "sleep:shutdown:idle");
  EXPECT_EQ(call.strings[1], "OMRAFlash");
  EXPECT_FALSE(call.strings[2].empty());
  EXPECT_EQ(call.strings[3], "block");
  EXPECT_TRUE(span.Holding());
  EXPECT_TRUE(logind.LockHeld());  // the connection is gone, our copy keeps the lock

  EXPECT_FALSE(span.Leave());
  EXPECT_FALSE(span.Holding());
  EXPECT_FALSE(logind.LockHeld());

  // The next update takes a lock of its own.
  span.Enter();
  EXPECT_EQ(logind.LocksHandedOut(), 2u);
  EXPECT_TRUE(logind.LockHeld());
  span.Leave();
  EXPECT_FALSE(logind.LockHeld());
}

TEST(LoginManagerInhibit, WithoutALockTheUpdateRunsAsBeforeAndSaysWhyOnce) {
  struct Case {
    const char* name;
    int open_error;
    Answer answer;
    AwakeFailure failure;
    const char* refusal;
  };
  for (const Case& c :
       {Case{"no system bus", ENOENT, Answer::kReply, AwakeFailure::kNoBus, ""},
        Case{"refused", 0, Answer::kError, AwakeFailure::kRefused, "Permission denied"},
        Case{"never answers", 0, Answer::kNever, AwakeFailure::kNoAnswer, ""}}) {
    SCOPED_TRACE(c.name);
    FakeLoginManager logind;
    logind.open_error = c.open_error;
    logind.inhibit = c.answer;
    LoginManager manager = logind.Manager();
    std::vector<NotKeptAwake> told;
    LinuxUpdateSpan span(manager, [&told](const NotKeptAwake& why) { told.push_back(why); });
    for (int update = 0; update < 2; ++update) {
      const std::uint64_t start = logind.now_usec;
      span.Enter();
      EXPECT_FALSE(span.Holding());
      EXPECT_FALSE(span.Leave());
      if (c.answer == Answer::kNever) {
        // It waited its limit and no longer.
        EXPECT_GE(logind.now_usec - start, kInhibitCallLimitUsec);
        EXPECT_LT(logind.now_usec - start, 2 * kInhibitCallLimitUsec);
      }
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].failure, c.failure);
    EXPECT_EQ(told[0].refusal, c.refusal);
  }
}

TEST(LoginManagerReboot, AsksInteractivelyAndReportsTheAnswer) {
  struct Case {
    const char* name;
    int open_error;
    Answer answer;
    bool restarted;
  };
  for (const Case& c :
       {Case{"taken", 0, Answer::kReply, true}, Case{"refused", 0, Answer::kError, false},
        Case{"no system bus", ENOENT, Answer::kReply, false},
        Case{"never answers", 0, Answer::kNever, false}}) {
    SCOPED_TRACE(c.name);
    FakeLoginManager logind;
    logind.open_error = c.open_error;
    logind.reboot = c.answer;
    LoginManager manager = logind.Manager();
    LinuxRestart restart(manager);
    const std::uint64_t start = logind.now_usec;

    EXPECT_TRUE(restart.EnableShutdownPrivilege());
    EXPECT_EQ(restart.RequestReboot(), c.restarted);

    if (c.open_error != 0) {
      EXPECT_TRUE(logind.calls.empty());
      continue;
    }
    ASSERT_EQ(logind.calls.size(), 1u);
    EXPECT_EQ(logind.calls[0].member, "Reboot");
    EXPECT_EQ(logind.calls[0].signature, "b");
    EXPECT_EQ(logind.calls[0].flag, 1);
    if (c.answer == Answer::kNever) {
      // A login manager that never answers does not hang the program.
      EXPECT_GE(logind.now_usec - start, kRebootCallLimitUsec);
      EXPECT_LT(logind.now_usec - start, 2 * kRebootCallLimitUsec);
    } else {
      EXPECT_LT(logind.now_usec - start, kRebootCallLimitUsec);
    }
  }
}

// A system bus that takes the connection and never says a word (a hung bus daemon): each call,
// with the connection's closing, gives up after about a second on the bus's own clock, and the
// update span says once that the machine cannot be kept awake.
TEST(LoginManagerSilentBus, EveryCallAndItsClosingEndWithinASecond) {
  test::ListeningSocket folder("unused");
  const std::string path = folder.dir() + "/system_bus_socket";
  const int silent = test::ListenAt(path, 16);  // room for every connection of the test
  ASSERT_GE(silent, 0);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  std::uint64_t now = 1'000'000;
  // The real bus library on a clock of the test's own: each wait looks once and lets the time
  // asked for pass.
  const BusWaiting waiting{[&now] { return now; },
                           [&now](sd_bus* bus, std::uint64_t usec) {
                             now += usec;
                             return sd_bus_wait(bus, 0);
                           }};
  LoginManager manager(OpenSystemBus, waiting);

  std::uint64_t start = now;
  EXPECT_EQ(manager.Reboot(true), -ETIMEDOUT);
  EXPECT_LE(now - start, 1'000'000u);

  int notice[2];
  ASSERT_EQ(::pipe2(notice, O_CLOEXEC | O_NONBLOCK), 0);
  LinuxUpdateSpan span(manager, notice[1]);
  for (int update = 0; update < 2; ++update) {
    start = now;
    span.Enter();
    EXPECT_LE(now - start, 1'000'000u);
    EXPECT_FALSE(span.Holding());
    EXPECT_FALSE(span.Leave());
  }
  char buffer[1024];
  const ssize_t n = ::read(notice[0], buffer, sizeof(buffer));
  ASSERT_GT(n, 0);
  // Once, though two updates ran without the lock.
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), NotKeptAwakeNotice(-ETIMEDOUT));
  EXPECT_NE(NotKeptAwakeNotice(-ETIMEDOUT).find("did not answer"), std::string::npos);
  ::close(notice[0]);
  ::close(notice[1]);
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ::close(silent);
}

}  // namespace
}  // namespace omra
