// The programs as the operator runs them, each in a process of its own: signals in the middle of
// an update, a reader of the output that goes away, a closed standard descriptor, and a second
// copy started by another user. Every step waits for the program's own output, never for time to
// pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/listening_socket.h"

namespace {

// Where a program's standard error goes.
enum class ErrorStream { kPipe, kIntoOutput, kClosed };

// A program started with pipes on its three standard streams.
class Child {
 public:
  // `user_nobody`: runs as the user nobody (the caller must be root). `env`: the whole
  // environment; the caller's when empty. `error`: its own pipe, the output's (2>&1) or closed
  // (2>&-).
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
        bool user_nobody = false, ErrorStream error = ErrorStream::kPipe) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    EXPECT_EQ(::pipe2(in_pipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // A process group of its own, as a shell gives each job: its parent (this test) sits in
      // another group of the same session, so the group is never orphaned and a stop signal
      // (Ctrl-Z) is carried out, whatever way the test runner itself was started.
      ::setpgid(0, 0);
      ::dup2(in_pipe[0], 0);
      ::dup2(out_pipe[1], 1);
      if (error == ErrorStream::kPipe) ::dup2(err_pipe[1], 2);
      if (error == ErrorStream::kIntoOutput) ::dup2(out_pipe[1], 2);
      if (error == ErrorStream::kClosed) ::close(2);
      for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
        ::close(fd);
      // The test runner may have set these aside; the program starts as from a shell.
      for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // The signals that end a program with a core dump leave none behind.
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      if (user_nobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
      if (env.empty()) {
        ::execv(args[0], args.data());
      } else {
        ::execve(args[0], args.data(), envp.data());
      }
      ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    in_ = in_pipe[1];
    out_ = out_pipe[0];
    err_ = err_pipe[0];
  }
  ~Child() {
    CloseInput();
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) ::close(out_);
    ::close(err_);
  }

  // Reads standard output (or error) until `marker` has appeared; false at its end without it.
  bool ReadOutUntil(const std::string& marker) { return ReadUntil(out_, out, marker); }
  bool ReadErrUntil(const std::string& marker) { return ReadUntil(err_, err, marker); }
  void Write(const std::string& text) {
    ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // The reader of the output goes away (`| cat` ended).
  void CloseOutput() {
    ::close(out_);
    out_ = -1;
  }
  void Signal(int s) { ASSERT_EQ(::kill(pid_, s), 0); }
  pid_t pid() const { return pid_; }
  // Waits until the program has stopped (Ctrl-Z) and lets it go on. False when it ended instead.
  bool WaitStoppedAndContinue() {
    int status = 0;
    if (::waitpid(pid_, &status, WUNTRACED) != pid_ || !WIFSTOPPED(status)) {
      status_ = status;
      return false;
    }
    return ::kill(pid_, SIGCONT) == 0;
  }
  // Reads both streams to their end and waits for the program's end.
  int Wait() {
    if (out_ >= 0) ReadUntil(out_, out, {});
    ReadUntil(err_, err, {});
    if (status_ < 0) ::waitpid(pid_, &status_, 0);
    return status_;
  }

  std::string out;
  std::string err;

 private:
  static bool ReadUntil(int fd, std::string& text, const std::string& marker) {
    char buffer[4096];
    while (marker.empty() || text.find(marker) == std::string::npos) {
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n <= 0) return marker.empty();
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  int status_ = -1;
};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

constexpr char kNotice[] = "the firmware update cannot be interrupted";
constexpr char kRestartBox[] = "| Reboot this computer right now ?\n+-- [OK]\n";

// The demo drive, Start pressed twice; the restart question is answered at the keyboard, so the
// program waits there, in the middle of the update, until the test has sent its signals.
std::string ScenarioFile() {
  const auto path = std::filesystem::path(::testing::TempDir()) /
                    ("signals_" + std::to_string(::getpid()) + ".json");
  std::ofstream(path) << R"({"name": "signals", "platform": "nt",
    "drives": [{"letter": "D", "vendor": "OMRA", "product": "DRV-0001P", "revision": "1.00",
                "family": "W0", "kind": "cd-rw", "dialect": "b"}],
    "answers": ["ok"], "actions": ["start", "start"]})";
  return path.string();
}

// The demo drive, Start pressed once and the window closed; both boxes answered OK.
void WriteStartExitScenario(const std::string& path, const std::string& name) {
  std::ofstream(path) << R"({"name": ")" + name + R"(", "platform": "nt",
    "drives": [{"letter": "D", "vendor": "OMRA", "product": "DRV-0001P", "revision": "1.00",
                "family": "W0", "kind": "cd-rw", "dialect": "b"}],
    "answers": ["ok", "ok"], "actions": ["start", "exit"]})";
}

TEST(SignalsDuringAnUpdate, WaitForItsEndAreToldOnceAndThenEndTheProgram) {
  struct Case {
    const char* name;
    std::vector<int> signals;
  };
  const std::string scenario = ScenarioFile();
  for (const Case& c :
       {Case{"Ctrl-C", {SIGINT}}, Case{"terminate", {SIGTERM}}, Case{"hang-up", {SIGHUP}},
        Case{"all three, twice", {SIGHUP, SIGINT, SIGTERM, SIGINT, SIGHUP}}}) {
    SCOPED_TRACE(c.name);
    Child sim({OMRA_SIM_PROGRAM, "--console", scenario});
    ASSERT_TRUE(sim.ReadOutUntil(kRestartBox)) << sim.out;
    for (int s : c.signals) sim.Signal(s);
    ASSERT_TRUE(sim.ReadErrUntil(kNotice)) << sim.err;
    sim.Write("ok\n");

    const int status = sim.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signals.front());
    EXPECT_EQ(Count(sim.err, kNotice), 1u) << sim.err;
    // The update ran to its end, the answer was taken, and the program ended before the second
    // Start.
    EXPECT_NE(sim.out.find(std::string(kRestartBox) + "> OK\n"), std::string::npos) << sim.out;
    EXPECT_NE(sim.err.find("asked the simulated machine to restart"), std::string::npos);
    EXPECT_EQ(Count(sim.out, "Flashing .."), 1u) << sim.out;
    // The message list holds only the program's own lines.
    EXPECT_EQ(sim.out.find(kNotice), std::string::npos);
  }
  std::filesystem::remove(scenario);
}

TEST(SignalsDuringAnUpdate, WithoutThemBothStartsRun) {
  const std::string scenario = ScenarioFile();
  Child sim({OMRA_SIM_PROGRAM, "--console", scenario});
  sim.Write("ok\nok\n");
  sim.CloseInput();
  const int status = sim.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Count(sim.out, "Flashing .."), 2u) << sim.out;
  EXPECT_EQ(sim.err.find(kNotice), std::string::npos);
  std::filesystem::remove(scenario);
}

// The whole transcript file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether every line of a transcript is one of its own JSON objects and the last one its exit
// line with `code`.
::testing::AssertionResult CompleteTranscript(const std::string& lines, int code) {
  std::size_t start = 0;
  std::string last;
  while (start < lines.size()) {
    const auto end = lines.find('\n', start);
    if (end == std::string::npos) return ::testing::AssertionFailure() << "unended last line";
    last = lines.substr(start, end - start);
    if (last.rfind("{\"t_ms\":", 0) != 0 || last.back() != '}') {
      return ::testing::AssertionFailure() << "a line not of the transcript: " << last;
    }
    start = end + 1;
  }
  if (last.find("\"ev\":\"exit\",\"code\":" + std::to_string(code) + "}") == std::string::npos) {
    return ::testing::AssertionFailure() << "last line: " << last;
  }
  return ::testing::AssertionSuccess();
}

// The demo drive at a real-time pace (fast enough for a table of runs), Start pressed twice; the
// restart question is answered at the keyboard.
constexpr char kPace[] = "40";
constexpr char kFlashing[] = "Flashing ..";

TEST(SignalsDuringAnUpdate, EveryOtherSignalThatWouldEndOrStopTheProgramWaitsForTheUpdate) {
  struct Case {
    const char* name;
    int signal;
  };
  const std::vector<Case> cases = {{"quit (Ctrl-\\)", SIGQUIT},
                                   {"user 1", SIGUSR1},
                                   {"user 2", SIGUSR2},
                                   {"alarm", SIGALRM},
                                   {"virtual timer", SIGVTALRM},
                                   {"profiling timer", SIGPROF},
                                   {"processor time limit", SIGXCPU},
                                   {"file size limit", SIGXFSZ},
                                   {"i/o possible", SIGIO},
                                   {"power failure", SIGPWR},
                                   {"first real-time", SIGRTMIN},
                                   {"last real-time", SIGRTMAX},
                                   {"Ctrl-Z", SIGTSTP}};
  const std::string scenario = ScenarioFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Child sim({OMRA_SIM_PROGRAM, "--console", "--pace", kPace, scenario});
    // Mid-update: the banks are being sent.
    ASSERT_TRUE(sim.ReadOutUntil(kFlashing)) << sim.out << sim.err;
    sim.Signal(c.signal);
    ASSERT_TRUE(sim.ReadErrUntil(kNotice)) << sim.err;
    ASSERT_TRUE(sim.ReadOutUntil(kRestartBox)) << sim.out;
    sim.Write("ok\n");

    if (c.signal == SIGTSTP) {
      // Stopped once the update is over, and on with the second Start when continued.
      ASSERT_TRUE(sim.WaitStoppedAndContinue()) << "status " << sim.Wait();
      sim.Write("ok\n");
      sim.CloseInput();
      const int status = sim.Wait();
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(Count(sim.out, kFlashing), 2u) << sim.out;
      EXPECT_NE(sim.err.find("the program stops when it is over"), std::string::npos) << sim.err;
    } else {
      const int status = sim.Wait();
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
      EXPECT_EQ(Count(sim.out, kFlashing), 1u) << sim.out;
    }
    EXPECT_EQ(Count(sim.err, kNotice), 1u) << sim.err;
    EXPECT_NE(sim.out.find("Firmware Verify ok!!"), std::string::npos) << sim.out;
  }
  std::filesystem::remove(scenario);
}

// SIGKILL cannot be held: the update is cut off, and the next start must still work (nothing of
// the cut-off run left in its way).
TEST(SignalsDuringAnUpdate, AfterAKillMidUpdateTheNextStartWorks) {
  const std::string scenario = ScenarioFile();
  {
    Child killed({OMRA_SIM_PROGRAM, "--console", "--pace", kPace, scenario});
    ASSERT_TRUE(killed.ReadOutUntil(kFlashing)) << killed.out << killed.err;
    killed.Signal(SIGKILL);
    const int status = killed.Wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
  }
  Child next({OMRA_SIM_PROGRAM, "--console", scenario});
  next.Write("ok\nok\n");
  next.CloseInput();
  const int status = next.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << next.err;
  EXPECT_EQ(Count(next.out, "Firmware Verify ok!!"), 2u) << next.out;
  std::filesystem::remove(scenario);
}

// `omraflash-sim --console | cat`, and `cat` ends mid-update (alone, or with Ctrl-C in the same
// terminal): the lost output costs nothing else; the update ends, the transcript is complete.
// Started with standard error closed (`2>&-`) and then Ctrl-C: the transcript must not take its
// place, or the notices meant for the terminal (the one of Ctrl-C, the restart line) would be
// written into it.
TEST(ClosedOutput, AReaderThatGoesAwayOrAClosedErrorStreamCostsOnlyThatOutput) {
  struct Case {
    const char* name;
    ErrorStream error;
    bool reader_goes;
    bool ctrl_c;
  };
  const std::string scenario =
      (std::filesystem::path(::testing::TempDir()) / ("pipe_" + std::to_string(::getpid())))
          .string();
  WriteStartExitScenario(scenario + ".json", "pipe");
  for (const Case& c : {Case{"| cat", ErrorStream::kPipe, true, false},
                        Case{"2>&1 | cat", ErrorStream::kIntoOutput, true, false},
                        Case{"2>&1 | cat, then Ctrl-C", ErrorStream::kIntoOutput, true, true},
                        Case{"2>&-, then Ctrl-C", ErrorStream::kClosed, false, true}}) {
    SCOPED_TRACE(c.name);
    const std::string transcript = scenario + ".jsonl";
    Child sim({OMRA_SIM_PROGRAM, "--console", "--pace", kPace, "--transcript", transcript,
               scenario + ".json"},
              {}, false, c.error);
    ASSERT_TRUE(sim.ReadOutUntil(kFlashing)) << sim.out;
    if (c.reader_goes) sim.CloseOutput();
    if (c.ctrl_c) sim.Signal(SIGINT);
    const int status = sim.Wait();
    if (c.ctrl_c) {
      // Ctrl-C ends the program once the update is over, as always.
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), SIGINT);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0) << sim.err;
    }
    const std::string lines = ReadFile(transcript);
    EXPECT_TRUE(CompleteTranscript(lines, 0)) << lines;
    EXPECT_NE(lines.find("\"Firmware Verify ok!!\""), std::string::npos);
    EXPECT_EQ(lines.find("OMRAFlash:"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("omraflash-sim:"), std::string::npos) << lines;
    std::filesystem::remove(transcript);
  }
  std::filesystem::remove(scenario + ".json");
}

// ---------------------------------------------------------------------------------------------

// Whether the user nobody can run the program from where it was built.
bool NobodyCanRun(const char* program) {
  if (::geteuid() != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    ::_exit(::access(program, X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The real program on this machine's drives: the first copy waits at its first box; a second
// copy with another environment (and another user where this machine allows) says in the terminal
// which copy runs, shows nothing else and ends without success.
TEST(SingleCopy, ASecondCopyOfAnotherUserAndEnvironmentSaysWhichCopyRunsAndEnds) {
  constexpr char kFirstBox[] = "+-- [OK] [Cancel]\n";
  Child first({OMRA_PROGRAM, "--console"});
  ASSERT_TRUE(first.ReadOutUntil(kFirstBox)) << first.out << first.err;

  const bool as_nobody = NobodyCanRun(OMRA_PROGRAM);
  SCOPED_TRACE(as_nobody ? "second copy as nobody" : "second copy as this user");
  {
    Child second({OMRA_PROGRAM, "--console"},
                 {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "XDG_RUNTIME_DIR=/nonexistent/run",
                  "TMPDIR=/nonexistent/tmp", "LANG=C"},
                 as_nobody);
    const int status = second.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(second.out, "");  // no window, no box
    // Which copy: its process and user; the other user's named as such.
    const std::string holder = "process " + std::to_string(first.pid()) + " of user " +
                               std::string(::getpwuid(::geteuid())->pw_name);
    EXPECT_NE(second.err.find(as_nobody ? "omraflash: the guard against a second copy is held by " +
                                              holder + ", another user than this program's (nobody)"
                                        : "omraflash: another copy is already running: " + holder),
              std::string::npos)
        << second.err;
    EXPECT_NE(second.err.find("; this copy ends.\n"), std::string::npos) << second.err;
  }

  first.CloseInput();  // the box's Cancel: the first copy ends
  const int status = first.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Once it has ended, a new copy starts normally; so it does after one was killed (SIGKILL
  // cannot be held, and nothing of the killed copy may stand in the way).
  {
    Child killed({OMRA_PROGRAM, "--console"});
    ASSERT_TRUE(killed.ReadOutUntil(kFirstBox)) << killed.out << killed.err;
    killed.Signal(SIGKILL);
    killed.Wait();
  }
  Child third({OMRA_PROGRAM, "--console"});
  EXPECT_TRUE(third.ReadOutUntil(kFirstBox)) << third.out << third.err;
  third.CloseInput();
  third.Wait();
}

// ---------------------------------------------------------------------------------------------
// The terminal and the window: one command, the toolkit only in the window program.

// The libraries the dynamic loader maps for `program`, listed by the loader without running it.
std::string LoadedLibraries(const char* program) {
  Child child({program}, {"LD_TRACE_LOADED_OBJECTS=1", "PATH=/usr/bin:/bin"});
  child.Wait();
  return child.out;
}

TEST(TerminalRun, MapsNoToolkitLibrary) {
  for (const char* program : {OMRA_PROGRAM, OMRA_SIM_PROGRAM}) {
    SCOPED_TRACE(program);
    const std::string libraries = LoadedLibraries(program);
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
    // The bus library (and what it pulls in) only once the login manager is asked.
    EXPECT_EQ(libraries.find("libsystemd"), std::string::npos) << libraries;
  }
#ifdef OMRA_SIM_DESKTOP_PROGRAM
  // The window program does map it: the check above would see it.
  EXPECT_NE(LoadedLibraries(OMRA_SIM_DESKTOP_PROGRAM).find("libQt6Widgets"), std::string::npos);
#endif
}

#ifdef OMRA_SIM_DESKTOP_PROGRAM

// With a display the simulator program hands over to its window program: the same update, now
// drawn in the window (the toolkit's offscreen platform stands in for the display's server), and
// nothing written to the terminal; with --console it stays in the terminal.
TEST(DesktopHandOver, TheSameCommandOpensTheWindowWhenADisplayAnswers) {
  omra::test::ListeningSocket display("wayland-0");  // a display that answers
  ASSERT_TRUE(display.listening());
  const std::string scenario = display.dir() + "/window.json";
  WriteStartExitScenario(scenario, "window");
  const std::vector<std::string> env = {
      "PATH=/usr/bin:/bin", "HOME=" + display.dir(), "XDG_RUNTIME_DIR=" + display.dir(),
      "WAYLAND_DISPLAY=" + display.path(), "QT_QPA_PLATFORM=offscreen"};
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool terminal_output;
  };
  for (const Case& c : {Case{"window", {}, false}, Case{"terminal", {"--console"}, true}}) {
    SCOPED_TRACE(c.name);
    const std::string transcript = display.dir() + "/" + c.name + ".jsonl";
    std::vector<std::string> argv = {OMRA_SIM_PROGRAM, "--pace", "0", "--transcript", transcript};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(scenario);
    Child sim(argv, env);
    sim.CloseInput();
    const int status = sim.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << sim.err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << sim.err;
    std::ifstream in(transcript);
    const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(lines.find("\"Firmware Verify ok!!\""), std::string::npos) << lines;
    EXPECT_EQ(sim.out.find("Firmware Verify ok!!") != std::string::npos, c.terminal_output)
        << sim.out;
  }
}

// A display that is set and listens but will not have this program: one that refuses it (`sudo`
// in a desktop session, where root has no access cookie), or one whose server takes the
// connection and never answers (a hung server), where the look at it gives up. The same command
// still runs the update, in the terminal, and says why, instead of the toolkit ending the program.
TEST(DesktopHandOver, ADisplayThatRefusesTheProgramOrNeverAnswersLeavesTheUpdateInTheTerminal) {
  omra::test::RefusingXDisplay refusing;
  ASSERT_TRUE(refusing.listening());
  omra::test::SilentXDisplay silent;
  ASSERT_TRUE(silent.listening());
  struct Case {
    const char* name;
    std::string display;
    const char* said;  // after "the display :N "
  };
  for (const Case& c : {Case{"refused", refusing.display(), "does not let this program in"},
                        Case{"silent", silent.display(), "does not answer"}}) {
    SCOPED_TRACE(c.name);
    omra::test::ListeningSocket folder("unused");
    const std::string scenario = folder.dir() + "/" + c.name + ".json";
    WriteStartExitScenario(scenario, c.name);
    const std::string transcript = folder.dir() + "/" + c.name + ".jsonl";
    Child sim({OMRA_SIM_PROGRAM, "--pace", "0", "--transcript", transcript, scenario},
              {"PATH=/usr/bin:/bin", "HOME=" + folder.dir(), "XDG_RUNTIME_DIR=" + folder.dir(),
               "DISPLAY=" + c.display});
    sim.CloseInput();
    const int status = sim.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << sim.err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << sim.err;
    EXPECT_NE(sim.err.find("the display " + c.display + " " + c.said), std::string::npos)
        << sim.err;
    EXPECT_NE(sim.out.find("Firmware Verify ok!!"), std::string::npos) << sim.out;
    EXPECT_NE(ReadFile(transcript).find("\"Firmware Verify ok!!\""), std::string::npos);
  }
}
#endif

}  // namespace
