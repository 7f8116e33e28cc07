#pragma once
// The update span on Linux: a block inhibitor lock of the login manager on sleep, shutdown and
// idle, held from Enter to Leave. Without a login manager the update runs as it would without,
// and the terminal is told so once.
#include <string>
#include <utility>
#include <vector>

#include "platform/keep_awake.h"
#include "platform/linux/login_manager.h"
#include "platform/update_span.h"

namespace omra {

inline constexpr char kInhibitWhat[] = "sleep:shutdown:idle";
inline constexpr char kInhibitWho[] = "OMRAFlash";
inline constexpr char kInhibitWhy[] = "Updating the firmware of an optical drive";
inline constexpr char kInhibitMode[] = "block";

class LinuxUpdateSpan final : public IUpdateSpan {
 public:
  // `notice_fd` receives the line saying the machine cannot be kept awake (standard error).
  explicit LinuxUpdateSpan(LoginManager& manager, int notice_fd = 2);
  // `tell` hears, once a run, that an update began without the lock.
  LinuxUpdateSpan(LoginManager& manager, NotKeptAwakeListener tell)
      : manager_(manager), tell_(std::move(tell)) {}
  ~LinuxUpdateSpan() override;
  LinuxUpdateSpan(const LinuxUpdateSpan&) = delete;
  LinuxUpdateSpan& operator=(const LinuxUpdateSpan&) = delete;

  void Enter() override;
  bool Leave() override;
  // Who hears that an update began without the lock, in place of the one given at construction.
  void SetNotKeptAwakeListener(NotKeptAwakeListener tell) { tell_ = std::move(tell); }
  // Whether the inhibitor lock is held now.
  bool Holding() const { return lock_ >= 0; }

 private:
  LoginManager& manager_;
  NotKeptAwakeListener tell_;
  int lock_ = -1;
  bool told_ = false;
};

// Why the lock could not be had; `error` is the call's -errno.
NotKeptAwake NotKeptAwakeFromError(int error);
// The line for an update that goes on without the inhibitor lock.
std::string NotKeptAwakeNotice(int error);

// Holds, from Enter to Leave around another span, every signal that would end or stop the
// program and that it can catch (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, the user, timer, limit and
// real-time signals, Ctrl-Z): the first one that would end it is kept, the terminal is told once
// that the update cannot be interrupted, and Leave reports it so the program can end;
// ResumeHeldSignal then lets it take effect. A stop (Ctrl-Z) is carried out at Leave: the program
// stops after the update and goes on when continued. The stops of a job in the background
// (SIGTTIN, SIGTTOU) are ignored meanwhile, so a read or a write at the terminal cannot stop the
// update halfway. A signal the program was started to ignore stays ignored. Faults (SIGSEGV and
// the like) are not held: the program could not go on after one.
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
// The same when the first request was a stop (Ctrl-Z).
inline constexpr char kUninterruptibleStopNotice[] =
    "OMRAFlash: the firmware update cannot be interrupted; the program stops when it is over.\n";

// The signals SignalHoldSpan holds, in order: the terminating ones, then SIGTSTP.
std::vector<int> HeldSignals();

// For the whole run of a program in the terminal: a write to a closed pipe or terminal (the
// reader of `omraflash | cat` gone) fails with EPIPE instead of ending the program; the lost
// output costs nothing else, and the transcript and the drive are unaffected.
void IgnoreBrokenPipe();

// The signal held during the last span, 0 when none.
int HeldSignal();
// Lets a held signal take effect as it would have without the update (by default, the program's
// end).
void ResumeHeldSignal();

}  // namespace omra
