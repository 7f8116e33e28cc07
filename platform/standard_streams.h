#pragma once
// Descriptors 0, 1 and 2 are the terminal's by convention: a program started with one of them
// closed (`2>&-`) would hand that number to the next file it opens, and a notice meant for the
// terminal would land in that file (a transcript, an image). Each program calls this first, before
// it opens anything, so that a closed one is held by /dev/null instead.
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace omra {

// True when 0, 1 and 2 are all open afterwards. When /dev/null cannot be opened the program should
// not go on: every later open could take the place of a standard descriptor.
inline bool EnsureStandardDescriptors() {
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // open gives the lowest free number: the closed one, as those below it are open.
    const int held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (held != fd) {
      if (held >= 0) ::close(held);
      return false;
    }
  }
#endif
  return true;
}

// Whether a standard descriptor (0 input, 1 output) is a terminal.
inline bool StandardStreamIsTerminal(int fd) {
#ifdef _WIN32
  return _isatty(fd) == 1;
#else
  return ::isatty(fd) == 1;
#endif
}

}  // namespace omra
