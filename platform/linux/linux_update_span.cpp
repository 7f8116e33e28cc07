#include "platform/linux/linux_update_span.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace omra {

namespace {

constexpr std::array<int, 3> kHeldSignals = {SIGINT, SIGTERM, SIGHUP};

// Shared with the signal handler: plain values of the one process.
volatile sig_atomic_t g_held_signal = 0;
volatile sig_atomic_t g_noticed = 0;
int g_notice_fd = 2;
std::array<struct sigaction, kHeldSignals.size()> g_previous{};

void OnHeldSignal(int signal) {
  if (g_held_signal == 0) g_held_signal = signal;
  if (g_noticed == 0) {
    g_noticed = 1;
    const int saved = errno;
    // Only async-signal-safe calls here; a short write is not worth a retry.
    [[maybe_unused]] const ssize_t written =
        ::write(g_notice_fd, kUninterruptibleNotice, sizeof(kUninterruptibleNotice) - 1);
    errno = saved;
  }
}

}  // namespace

LinuxUpdateSpan::~LinuxUpdateSpan() {
  if (lock_ >= 0) ::close(lock_);
}

void LinuxUpdateSpan::Enter() {
  if (lock_ >= 0) return;
  const int lock = manager_.Inhibit(kInhibitWhat, kInhibitWho, kInhibitWhy, kInhibitMode);
  if (lock >= 0) lock_ = lock;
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
    g_noticed = 0;
    struct sigaction action {};
    action.sa_handler = OnHeldSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kHeldSignals) sigaddset(&action.sa_mask, signal);
    // Reads of the keyboard and drive commands go on as if nothing had happened.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kHeldSignals.size(); ++i) {
      ::sigaction(kHeldSignals[i], &action, &g_previous[i]);
      // A signal the program was started to ignore (nohup) stays ignored.
      if (g_previous[i].sa_handler == SIG_IGN)
        ::sigaction(kHeldSignals[i], &g_previous[i], nullptr);
    }
    holding_ = true;
  }
  inner_.Enter();
}

bool SignalHoldSpan::Leave() {
  const bool inner_asks = inner_.Leave();
  if (!holding_) return inner_asks;
  for (std::size_t i = 0; i < kHeldSignals.size(); ++i) {
    ::sigaction(kHeldSignals[i], &g_previous[i], nullptr);
  }
  holding_ = false;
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
