#include "platform/linux/login_manager.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <cerrno>

namespace omra {

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kInterface[] = "org.freedesktop.login1.Manager";

// The bus library, loaded at the first call: a run that never asks the login manager (every run
// in the terminal that ends before an update, and the hand-over to the window) does not map it
// and the half dozen libraries it pulls in. Each function used is listed once, here.
#define OMRA_BUS_FUNCTIONS(X)       \
  X(sd_bus_open_system)             \
  X(sd_bus_wait)                    \
  X(sd_bus_process)                 \
  X(sd_bus_close_unref)             \
  X(sd_bus_message_new_method_call) \
  X(sd_bus_call_async)              \
  X(sd_bus_slot_unref)              \
  X(sd_bus_message_append)          \
  X(sd_bus_message_read_basic)      \
  X(sd_bus_message_is_method_error) \
  X(sd_bus_message_get_errno)       \
  X(sd_bus_message_ref)             \
  X(sd_bus_message_unref)

struct BusLibrary {
#define OMRA_BUS_FIELD(name) decltype(&::name) name = nullptr;
  OMRA_BUS_FUNCTIONS(OMRA_BUS_FIELD)
#undef OMRA_BUS_FIELD
};

// nullptr when the library or one of its functions is missing (then there is no bus to reach).
// The library stays loaded for the rest of the run.
const BusLibrary* Bus() {
  static const BusLibrary* const library = []() -> const BusLibrary* {
    static BusLibrary functions;
    void* handle = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
#define OMRA_BUS_RESOLVE(name)                                                  \
  functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  if (functions.name == nullptr) return nullptr;
    OMRA_BUS_FUNCTIONS(OMRA_BUS_RESOLVE)
#undef OMRA_BUS_RESOLVE
    return &functions;
  }();
  return library;
}

// The answer of one call, filled by the reply callback.
struct PendingCall {
  bool done = false;
  int error = 0;
  sd_bus_message* reply = nullptr;
};

int OnReply(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
  auto* call = static_cast<PendingCall*>(userdata);
  call->done = true;
  const BusLibrary& bus = *Bus();
  if (bus.sd_bus_message_is_method_error(reply, nullptr)) {
    const int error = bus.sd_bus_message_get_errno(reply);
    call->error = error > 0 ? -error : -EIO;
  } else {
    call->reply = bus.sd_bus_message_ref(reply);
  }
  return 1;
}

std::uint64_t MonotonicUsec() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000U +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000U;
}

}  // namespace

BusWaiting RealBusWaiting() {
  return BusWaiting{MonotonicUsec, [](sd_bus* bus, std::uint64_t timeout_usec) {
                      const BusLibrary* library = Bus();
                      return library != nullptr ? library->sd_bus_wait(bus, timeout_usec)
                                                : -ELIBACC;
                    }};
}

int OpenSystemBus(sd_bus** bus) {
  const BusLibrary* library = Bus();
  return library != nullptr ? library->sd_bus_open_system(bus) : -ELIBACC;
}

LoginManager::LoginManager(BusOpener open, BusWaiting waiting)
    : open_(std::move(open)), waiting_(std::move(waiting)) {}

int LoginManager::Call(const char* method, std::uint64_t limit_usec,
                       const std::function<int(sd_bus_message*)>& append,
                       const std::function<int(sd_bus_message*)>& read_reply) {
  const BusLibrary* library = Bus();
  if (library == nullptr) return -ELIBACC;
  const BusLibrary& lib = *library;
  // Our own deadline, on our own clock, for the whole call: the wait below never blocks past it.
  const std::uint64_t deadline = waiting_.now_usec() + limit_usec;
  sd_bus* bus = nullptr;
  int r = open_(&bus);
  if (r < 0) return r;
  if (bus == nullptr) return -ENOTCONN;

  sd_bus_message* message = nullptr;
  r = lib.sd_bus_message_new_method_call(bus, &message, kService, kPath, kInterface, method);
  if (r >= 0) r = append(message);

  PendingCall call;
  sd_bus_slot* slot = nullptr;
  if (r >= 0) r = lib.sd_bus_call_async(bus, &slot, message, OnReply, &call, limit_usec);
  lib.sd_bus_message_unref(message);

  while (r >= 0 && !call.done) {
    r = lib.sd_bus_process(bus, nullptr);
    if (r < 0 || call.done) break;
    if (r > 0) continue;  // more may be ready at once
    const std::uint64_t now = waiting_.now_usec();
    if (now >= deadline) {
      r = -ETIMEDOUT;
      break;
    }
    r = waiting_.wait(bus, deadline - now);
    if (r == -EINTR) r = 0;  // a signal held for the update: keep waiting
  }
  if (r >= 0) r = call.error;
  if (r >= 0 && call.reply != nullptr) r = read_reply(call.reply);

  lib.sd_bus_message_unref(call.reply);
  lib.sd_bus_slot_unref(slot);  // gives up a call still waiting for its answer
  // Closed without waiting for what is still unsent: a bus that never answered never reads it.
  lib.sd_bus_close_unref(bus);
  return r < 0 ? r : 0;
}

int LoginManager::Inhibit(const char* what, const char* who, const char* why, const char* mode) {
  int lock = -1;
  const int r = Call(
      "Inhibit", kInhibitCallLimitUsec,
      [&](sd_bus_message* m) {
        return Bus()->sd_bus_message_append(m, "ssss", what, who, why, mode);
      },
      [&lock](sd_bus_message* reply) {
        int fd = -1;
        const int got = Bus()->sd_bus_message_read_basic(reply, 'h', &fd);
        if (got <= 0) return got < 0 ? got : -EBADMSG;
        // The descriptor belongs to the message: keep a copy of our own.
        lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        return lock < 0 ? -errno : 0;
      });
  return r < 0 ? r : lock;
}

int LoginManager::Reboot(bool interactive) {
  return Call(
      "Reboot", kRebootCallLimitUsec,
      [interactive](sd_bus_message* m) {
        return Bus()->sd_bus_message_append(m, "b", static_cast<int>(interactive));
      },
      [](sd_bus_message*) { return 0; });
}

}  // namespace omra
