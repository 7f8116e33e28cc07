#include "platform/linux/linux_update_span.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace omra {

namespace {

// Shared with the signal handler: plain values of the one process.
volatile sig_atomic_t g_held_signal = 0;
volatile sig_atomic_t g_stop_held = 0;
volatile sig_atomic_t g_noticed = 0;
int g_notice_fd = 2;
// What each signal did before the span, by number.
std::array<struct sigaction, NSIG> g_previous{};
std::array<bool, NSIG> g_replaced{};

// The job-control stops of a job in the background: ignored, not held (see the class).
constexpr std::array<int, 2> kBackgroundStops = {SIGTTIN, SIGTTOU};

void WriteNotice(const char* text, std::size_t length) {
  const int saved = errno;
  // Only async-signal-safe calls here; a short write is not worth a retry, and a closed
  // terminal (EPIPE) costs only the notice.
  [[maybe_unused]] const ssize_t written = ::write(g_notice_fd, text, length);
  errno = saved;
}

void OnHeldSignal(int signal) {
  if (signal == SIGTSTP) {
    g_stop_held = 1;
  } else if (g_held_signal == 0) {
    g_held_signal = signal;
  }
  if (g_noticed == 0) {
    g_noticed = 1;
    if (signal == SIGTSTP) {
      WriteNotice(kUninterruptibleStopNotice, sizeof(kUninterruptibleStopNotice) - 1);
    } else {
      WriteNotice(kUninterruptibleNotice, sizeof(kUninterruptibleNotice) - 1);
    }
  }
}

// Puts `action` in place for `signal`, keeping what was there; a signal the program was started
// to ignore (nohup) stays ignored.
void Replace(int signal, const struct sigaction& action) {
  struct sigaction previous {};
  if (::sigaction(signal, nullptr, &previous) != 0) return;
  if (previous.sa_handler == SIG_IGN) return;
  if (::sigaction(signal, &action, nullptr) != 0) return;
  g_previous[static_cast<std::size_t>(signal)] = previous;
  g_replaced[static_cast<std::size_t>(signal)] = true;
}

}  // namespace

std::vector<int> HeldSignals() {
  std::vector<int> signals = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                              SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO};
  // Not on every processor family.
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  // The real-time signals the C library leaves to programs; each ends a process by default.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  signals.push_back(SIGTSTP);
  return signals;
}

void IgnoreBrokenPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

LinuxUpdateSpan::~LinuxUpdateSpan() {
  if (lock_ >= 0) ::close(lock_);
}

NotKeptAwake NotKeptAwakeFromError(int error) {
  switch (-error) {
    case ETIMEDOUT:
      return {AwakeFailure::kNoAnswer, {}};
    case ELIBACC:
      return {AwakeFailure::kNoLibrary, {}};
    case ENOENT:
    case ECONNREFUSED:
    case ENOTCONN:
      return {AwakeFailure::kNoBus, {}};
    default:
      return {AwakeFailure::kRefused, std::strerror(-error)};
  }
}

std::string NotKeptAwakeNotice(int error) {
  return NotKeptAwakeNotice(NotKeptAwakeFromError(error));
}

LinuxUpdateSpan::LinuxUpdateSpan(LoginManager& manager, int notice_fd)
    : manager_(manager), tell_([notice_fd](const NotKeptAwake& why) {
        const std::string notice = NotKeptAwakeNotice(why);
        // The terminal only; a closed one (EPIPE) costs only this line.
        [[maybe_unused]] const ssize_t written = ::write(notice_fd, notice.data(), notice.size());
      }) {}

void LinuxUpdateSpan::Enter() {
  if (lock_ >= 0) return;
  const int lock = manager_.Inhibit(kInhibitWhat, kInhibitWho, kInhibitWhy, kInhibitMode);
  if (lock >= 0) {
    lock_ = lock;
    return;
  }
  // Said once a run: a machine without a login manager stays without one.
  if (told_) return;
  told_ = true;
  if (tell_) tell_(NotKeptAwakeFromError(lock));
}

bool LinuxUpdateSpan::Leave() {
  if (lock_ >= 0) {
    ::close(lock_);
    lock_ = -1;
  }
  return false;
}

SignalHoldSpan::SignalHoldSpan(IUpdateSpan& inner, int notice_fd) : inner_(inner) {
  g_notice_fd = notice_fd;
}

SignalHoldSpan::~SignalHoldSpan() {
  if (holding_) Leave();
}

void SignalHoldSpan::Enter() {
  if (!holding_) {
    g_held_signal = 0;
    g_stop_held = 0;
    g_noticed = 0;
    g_replaced.fill(false);
    const std::vector<int> held = HeldSignals();
    struct sigaction action {};
    action.sa_handler = OnHeldSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : held) sigaddset(&action.sa_mask, signal);
    // Reads of the keyboard and drive commands go on as if nothing had happened.
    action.sa_flags = SA_RESTART;
    for (int signal : held) Replace(signal, action);
    // Ignored, a read at the terminal from the background fails (EIO) and a write goes through;
    // caught, the system would send the signal again at every retry of the read.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signal : kBackgroundStops) Replace(signal, ignore);
    holding_ = true;
  }
  inner_.Enter();
}

bool SignalHoldSpan::Leave() {
  const bool inner_asks = inner_.Leave();
  if (!holding_) return inner_asks;
  for (int signal = 1; signal < NSIG; ++signal) {
    const auto index = static_cast<std::size_t>(signal);
    if (g_replaced[index]) ::sigaction(signal, &g_previous[index], nullptr);
  }
  g_replaced.fill(false);
  holding_ = false;
  // Ctrl-Z during the update stops the program now, unless it is about to end anyway.
  if (g_stop_held != 0 && g_held_signal == 0) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::raise(SIGTSTP);
  }
  g_stop_held = 0;
  return inner_asks || g_held_signal != 0;
}

int HeldSignal() {
  return g_held_signal;
}

void ResumeHeldSignal() {
  const int signal = g_held_signal;
  if (signal == 0) return;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // As it would have been received without the update: by default, the program's end.
  ::raise(signal);
}

}  // namespace omra
