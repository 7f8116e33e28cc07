#pragma once
// The login manager (logind) over the system bus: the inhibitor lock that keeps the machine up
// during an update, and the restart request. Every call has a time limit, so a bus or a service
// that never answers cannot hang the program.
#include <cstdint>
#include <functional>

struct sd_bus;
struct sd_bus_message;

namespace omra {

// How a call waits for its answer: the time now, and a wait for the connection to have something
// to do (at most `timeout_usec`). The real ones are the monotonic clock and sd_bus_wait.
struct BusWaiting {
  std::function<std::uint64_t()> now_usec;
  std::function<int(sd_bus* bus, std::uint64_t timeout_usec)> wait;
};
BusWaiting RealBusWaiting();

// Opens a started connection to the bus the login manager is on; -errno when there is none.
using BusOpener = std::function<int(sd_bus** bus)>;
int OpenSystemBus(sd_bus** bus);

// How long each call may take in all, from the connection to its closing: a bus or a login
// manager that never answers costs about a second, not the update's start. (A restart that needs
// the operator's password is carried out by the login manager once given, without this program.)
inline constexpr std::uint64_t kInhibitCallLimitUsec = 1'000'000;
inline constexpr std::uint64_t kRebootCallLimitUsec = 1'000'000;

class LoginManager {
 public:
  explicit LoginManager(BusOpener open = OpenSystemBus, BusWaiting waiting = RealBusWaiting());

  // Inhibit(what, who, why, mode): the lock's descriptor (closing it gives the lock back), or
  // -errno (-ETIMEDOUT when no answer came in time).
  int Inhibit(const char* what, const char* who, const char* why, const char* mode);
  // Reboot(interactive): 0 when the login manager took the request, otherwise -errno.
  int Reboot(bool interactive);

 private:
  // One method call on the manager object. `append` adds the arguments, `read_reply` takes
  // the answer apart; each returns <0 on failure.
  int Call(const char* method, std::uint64_t limit_usec,
           const std::function<int(sd_bus_message*)>& append,
           const std::function<int(sd_bus_message*)>& read_reply);

  BusOpener open_;
  BusWaiting waiting_;
};

}  // namespace omra
