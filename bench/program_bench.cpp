// Whole program runs as the operator starts them: a fresh process each time, timed by the CPU
// the process used (user and system). This is where start-up shows: the libraries the dynamic
// loader has to map and relocate before the first box. (Peak memory is not taken here: the
// kernel keeps the high-water mark of the spawning process across exec; scripts/measure takes
// it from GNU time.)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/update_cases.h"

extern char** environ;

namespace omra::bench {
namespace {

struct ChildUse {
  bool ok = false;
  double cpu_seconds = 0;
};

// Runs `args` with standard input at its end and the output thrown away.
ChildUse RunChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ChildUse use;
  if (spawned != 0) return use;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return use;
  use.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  use.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return use;
}

void TimeProgram(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    const ChildUse use = RunChild(args);
    if (!use.ok) {
      state.SkipWithError("the program did not end with 0");
      break;
    }
    state.SetIterationTime(use.cpu_seconds);
  }
}

const std::string kProgramDir = OMRA_PROGRAM_DIR;

// The real program in the terminal on a machine without drives: start-up, the first box (the
// confirmation, answered by the end of input), the end.
void BM_ProgramConsoleStartToExit(benchmark::State& state) {
  TimeProgram(state, {kProgramDir + "/omraflash", "--console"});
}
BENCHMARK(BM_ProgramConsoleStartToExit)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);

// The demo in the terminal at once: the whole update on the simulator.
void BM_SimConsoleDemo(benchmark::State& state) {
  TimeProgram(state, {kProgramDir + "/omraflash-sim", "--console", "--pace", "0"});
}
BENCHMARK(BM_SimConsoleDemo)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);

}  // namespace
}  // namespace omra::bench
