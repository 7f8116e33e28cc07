// SIGINT, SIGTERM and SIGHUP during an update: held, told once, and handed on at its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/linux_update_span.h"

namespace omra {
namespace {

class CountingSpan : public IUpdateSpan {
 public:
  void Enter() override { ++enters; }
  bool Leave() override {
    ++leaves;
    return false;
  }
  int enters = 0;
  int leaves = 0;
};

std::vector<int> g_received;
void Record(int signal) {
  g_received.push_back(signal);
}

// The test's own handlers stand for what the program had before the update.
class SignalHold : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(notice_, O_CLOEXEC | O_NONBLOCK), 0);
    g_received.clear();
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction action {};
      action.sa_handler = Record;
      sigemptyset(&action.sa_mask);
      ::sigaction(s, &action, &saved_[Index(s)]);
    }
  }
  void TearDown() override {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &saved_[Index(s)], nullptr);
    ::close(notice_[0]);
    ::close(notice_[1]);
  }
  static int Index(int s) { return s == SIGINT ? 0 : s == SIGTERM ? 1 : 2; }
  std::string Notice() {
    char buffer[512];
    const ssize_t n = ::read(notice_[0], buffer, sizeof(buffer));
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

  int notice_[2] = {-1, -1};
  struct sigaction saved_[3]{};
};

TEST_F(SignalHold, SignalsDuringTheSpanWaitForItsEndAndAreToldOnce) {
  struct Case {
    const char* name;
    std::vector<int> signals;
  };
  for (const Case& c :
       {Case{"Ctrl-C", {SIGINT}}, Case{"terminate", {SIGTERM}}, Case{"hang-up", {SIGHUP}},
        Case{"all three, twice", {SIGTERM, SIGINT, SIGHUP, SIGINT, SIGTERM}}}) {
    SCOPED_TRACE(c.name);
    g_received.clear();
    CountingSpan inner;
    SignalHoldSpan span(inner, notice_[1]);

    span.Enter();
    EXPECT_EQ(inner.enters, 1);
    for (int s : c.signals) ::raise(s);
    EXPECT_TRUE(g_received.empty());  // none reached the program's own handling
    EXPECT_EQ(Notice(), kUninterruptibleNotice);

    EXPECT_TRUE(span.Leave());
    EXPECT_EQ(inner.leaves, 1);
    EXPECT_EQ(HeldSignal(), c.signals.front());
    EXPECT_TRUE(g_received.empty());
    ResumeHeldSignal();  // the program's own handling, now
    EXPECT_EQ(g_received, std::vector<int>{c.signals.front()});

    // Outside the span a signal goes straight to the program again.
    ::raise(SIGHUP);
    EXPECT_EQ(g_received.back(), SIGHUP);
  }
}

TEST_F(SignalHold, ASpanWithoutSignalsEndsQuietly) {
  CountingSpan inner;
  SignalHoldSpan span(inner, notice_[1]);
  span.Enter();
  EXPECT_FALSE(span.Leave());
  EXPECT_EQ(HeldSignal(), 0);
  ResumeHeldSignal();
  EXPECT_TRUE(g_received.empty());
  EXPECT_EQ(Notice(), "");
}

TEST_F(SignalHold, ASignalTheProgramIgnoresStaysIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGHUP, &ignore, nullptr);  // started under nohup
  CountingSpan inner;
  SignalHoldSpan span(inner, notice_[1]);
  span.Enter();
  ::raise(SIGHUP);
  EXPECT_FALSE(span.Leave());
  EXPECT_EQ(Notice(), "");
  struct sigaction now {};
  ::sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace omra
