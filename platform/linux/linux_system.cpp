/*
 * Linux answers to the system seam: pauses that run to their end despite signals, wall-clock and
 * monotonic time, and the kernel's own name for a recording's header.
 */
#include "platform/linux/linux_system.h"

#include <cerrno>
#include <ctime>

#include <sys/utsname.h>

namespace omra {

void LinuxSystem::Sleep(std::uint32_t ms) {
  timespec remaining{};
  remaining.tv_sec = static_cast<time_t>(ms / 1000);
  // The remainder goes to nanoseconds: 1500 ms gives 1 s and 500000000 ns.
  remaining.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // A signal must not cut a pause short: the drive needs the whole of it.
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

std::int64_t LinuxSystem::WallClockSeconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

std::string LinuxSystemName() {
  utsname name{};
  // When uname fails, only the plain system name is given.
  if (::uname(&name) != 0) return "Linux";
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

std::uint64_t MonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole milliseconds, with the nanoseconds truncated: 2 s and 999999 ns give 2000.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace omra
