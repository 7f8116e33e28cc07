#include "platform/linux/linux_system.h"

#include <cerrno>
#include <ctime>

namespace omra {

void LinuxSystem::Sleep(std::uint32_t ms) {
  timespec remaining{};
  remaining.tv_sec = static_cast<time_t>(ms / 1000);
  remaining.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // A signal must not cut a pause short: the drive needs the whole of it.
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

std::int64_t LinuxSystem::WallClockSeconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace omra
