#pragma once
// The update span on Linux: a block inhibitor lock of the login manager on sleep, shutdown and
// idle, held from Enter to Leave. Without a login manager the update runs as it would without.
#include "platform/linux/login_manager.h"
#include "platform/update_span.h"

namespace omra {

inline constexpr char kInhibitWhat[] = "sleep:shutdown:idle";
inline constexpr char kInhibitWho[] = "OMRAFlash";
inline constexpr char kInhibitWhy[] = "Updating the firmware of an optical drive";
inline constexpr char kInhibitMode[] = "block";

class LinuxUpdateSpan final : public IUpdateSpan {
 public:
  explicit LinuxUpdateSpan(LoginManager& manager) : manager_(manager) {}
  ~LinuxUpdateSpan() override;
  LinuxUpdateSpan(const LinuxUpdateSpan&) = delete;
  LinuxUpdateSpan& operator=(const LinuxUpdateSpan&) = delete;

  void Enter() override;
  bool Leave() override;
  // Whether the inhibitor lock is held now.
  bool Holding() const { return lock_ >= 0; }

 private:
  LoginManager& manager_;
  int lock_ = -1;
};

// Holds SIGINT, SIGTERM and SIGHUP from Enter to Leave around another span: the first such
// signal is kept, the terminal is told once that the update cannot be interrupted, and Leave
// reports it so the program can end; ResumeHeldSignal then lets it take effect.
class SignalHoldSpan final : public IUpdateSpan {
 public:
  // `notice_fd` receives the notice (standard error).
  explicit SignalHoldSpan(IUpdateSpan& inner, int notice_fd = 2);
  ~SignalHoldSpan() override;
  SignalHoldSpan(const SignalHoldSpan&) = delete;
  SignalHoldSpan& operator=(const SignalHoldSpan&) = delete;

  void Enter() override;
  bool Leave() override;

 private:
  IUpdateSpan& inner_;
  bool holding_ = false;
};

inline constexpr char kUninterruptibleNotice[] =
    "OMRAFlash: the firmware update cannot be interrupted; the program ends when it is over.\n";

// The signal held during the last span, 0 when none.
int HeldSignal();
// Lets a held signal take effect as it would have without the update (by default, the program's
// end).
void ResumeHeldSignal();

}  // namespace omra
