/*
 * Runs an external command and waits for it, and builds the reboot command line for the runner.
 */
#include "platform/linux/linux_restart.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace omra {

int RunCommand(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  // Build the vector before forking: the child only calls execv and _exit.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execv(args[0], args.data());
    // Reached only when execv fails; the caller then sees 127 as the exit status.
    _exit(127);
  }
  int status = 0;
  pid_t waited = 0;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // A child ended by a signal also gives -1.
  if (waited != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool LinuxRestart::RequestReboot() {
  std::vector<std::string> argv;
  for (const char* arg : kRebootCommand) {
    // Null entries in kRebootCommand are skipped.
    if (arg != nullptr) argv.emplace_back(arg);
  }
  return runner_(argv) == 0;
}

}  // namespace omra
