// The command line of omraflash: a mistake is one line on stderr and exit code 2.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifndef OMRAFLASH_PROGRAM
#error "OMRAFLASH_PROGRAM must name the omraflash binary"
#endif

namespace omra {
namespace {

TEST(ProgramCommandLine, AMistakeIsOneLineAndExitCodeTwo) {
  // The process id in the file name keeps test runs that happen at the same time from sharing one
  // error file.
  const std::string err_file =
      ::testing::TempDir() + "/omraflash-cli-" + std::to_string(::getpid()) + ".txt";
  for (const char* args : {"extra-argument", "--no-such-option", "--console extra"}) {
    // The quotes let paths with spaces through the shell. Stdin from /dev/null keeps the program
    // from waiting for keys, and stdout is dropped so only stderr is read.
    const std::string command = std::string("'") + OMRAFLASH_PROGRAM + "' " + args +
                                " </dev/null >/dev/null 2>'" + err_file + "'";
    const int status = std::system(command.c_str());
    // A program ended by a signal has no exit code to compare.
    ASSERT_TRUE(WIFEXITED(status)) << args;
    EXPECT_EQ(WEXITSTATUS(status), 2) << args;
    std::ifstream in(err_file);
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(err.rfind("omraflash: ", 0), 0u) << err;
    // The first newline must be the last character, so the message is a single line.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find("accepted: --console, --check, --record FILE, --record-serials, --version, --help"), std::string::npos) << err;
  }
  std::filesystem::remove(err_file);
}

}  // namespace
}  // namespace omra
