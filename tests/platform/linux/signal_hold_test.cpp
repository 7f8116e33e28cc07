// Signals that would end or stop the program during an update: held, told once, and handed on at
// its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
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
    for (int s : Handled()) {
      struct sigaction action {};
      action.sa_handler = Record;
      sigemptyset(&action.sa_mask);
      ::sigaction(s, &action, &saved_[static_cast<std::size_t>(s)]);
    }
  }
  void TearDown() override {
    for (int s : Handled()) ::sigaction(s, &saved_[static_cast<std::size_t>(s)], nullptr);
    ::close(notice_[0]);
    ::close(notice_[1]);
  }
  // Every held signal, and the two background stops.
  static std::vector<int> Handled() {
    std::vector<int> signals = HeldSignals();
    signals.push_back(SIGTTIN);
    signals.push_back(SIGTTOU);
    return signals;
  }
  std::string Notice() {
    char buffer[512];
    const ssize_t n = ::read(notice_[0], buffer, sizeof(buffer));
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

  int notice_[2] = {-1, -1};
  std::array<struct sigaction, NSIG> saved_{};
};

TEST_F(SignalHold, SignalsDuringTheSpanWaitForItsEndAndAreToldOnce) {
  struct Case {
    const char* name;
    std::vector<int> signals;
  };
  for (const Case& c :
       {Case{"Ctrl-C", {SIGINT}}, Case{"terminate", {SIGTERM}}, Case{"hang-up", {SIGHUP}},
        Case{"all three, twice", {SIGTERM, SIGINT, SIGHUP, SIGINT, SIGTERM}},
        Case{"quit", {SIGQUIT}}, Case{"user", {SIGUSR1, SIGUSR2}}, Case{"alarm", {SIGALRM}},
        Case{"profiling timer", {SIGPROF}}, Case{"file size limit", {SIGXFSZ}},
        Case{"first and last real-time", {SIGRTMIN, SIGRTMAX}},
        Case{"Ctrl-Z, then Ctrl-C", {SIGTSTP, SIGINT}}}) {
    SCOPED_TRACE(c.name);
    g_received.clear();
    CountingSpan inner;
    SignalHoldSpan span(inner, notice_[1]);

    span.Enter();
    EXPECT_EQ(inner.enters, 1);
    for (int s : c.signals) ::raise(s);
    EXPECT_TRUE(g_received.empty());  // none reached the program's own handling
    EXPECT_EQ(Notice(),
              c.signals.front() == SIGTSTP ? kUninterruptibleStopNotice : kUninterruptibleNotice);

    // The first signal that ends the program is the one handed on; a stop is dropped when the
    // program ends anyway.
    const int ending = c.signals.front() == SIGTSTP ? c.signals[1] : c.signals.front();
    EXPECT_TRUE(span.Leave());
    EXPECT_EQ(inner.leaves, 1);
    EXPECT_EQ(HeldSignal(), ending);
    EXPECT_TRUE(g_received.empty());
    ResumeHeldSignal();  // the program's own handling, now
    EXPECT_EQ(g_received, std::vector<int>{ending});

    // Outside the span a signal goes straight to the program again.
    ::raise(SIGHUP);
    EXPECT_EQ(g_received.back(), SIGHUP);
  }
}

// Spans that nothing asks to end: the window stays (Leave says so). Ctrl-Z stops the program at
// the span's end, the stops of a job in the background are ignored during the span only, and a
// span without signals says nothing.
TEST_F(SignalHold, WithoutASignalThatEndsTheProgramTheSpanEndsAndTheProgramGoesOn) {
  struct Case {
    const char* name;
    std::vector<int> raised;
    const char* notice;
    std::vector<int> at_end;  // what reaches the program's own handling as the span ends
  };
  for (const Case& c :
       {Case{"Ctrl-Z, twice", {SIGTSTP, SIGTSTP}, kUninterruptibleStopNotice, {SIGTSTP}},
        Case{"background stops", {SIGTTIN, SIGTTOU}, "", {}}, Case{"no signal", {}, "", {}}}) {
    SCOPED_TRACE(c.name);
    g_received.clear();
    CountingSpan inner;
    SignalHoldSpan span(inner, notice_[1]);
    span.Enter();
    for (int s : c.raised) ::raise(s);
    EXPECT_TRUE(g_received.empty());
    EXPECT_EQ(Notice(), c.notice);
    EXPECT_FALSE(span.Leave());
    EXPECT_EQ(g_received, c.at_end);
    EXPECT_EQ(HeldSignal(), 0);
    ResumeHeldSignal();  // nothing to hand on
    EXPECT_EQ(g_received, c.at_end);
    EXPECT_EQ(Notice(), "");
    // Outside the span each goes straight to the program again.
    for (int s : c.raised) {
      ::raise(s);
      EXPECT_EQ(g_received.back(), s);
    }
  }
}

TEST_F(SignalHold, ASignalTheProgramIgnoresStaysIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int s : {SIGHUP, SIGUSR1}) ::sigaction(s, &ignore, nullptr);  // nohup, or the caller's
  CountingSpan inner;
  SignalHoldSpan span(inner, notice_[1]);
  span.Enter();
  ::raise(SIGHUP);
  ::raise(SIGUSR1);
  EXPECT_FALSE(span.Leave());
  EXPECT_EQ(Notice(), "");
  for (int s : {SIGHUP, SIGUSR1}) {
    struct sigaction now {};
    ::sigaction(s, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
  }
}

}  // namespace
}  // namespace omra
