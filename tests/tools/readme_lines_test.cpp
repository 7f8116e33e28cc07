// The command lines the README gives the operator, run as written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifndef OMRA_SIM_PROGRAM
#error "OMRA_SIM_PROGRAM must name the omraflash-sim binary"
#endif

namespace omra {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The README's piped run of the terminal program. This machine has no drive to update, so
// `omraflash` is the same program on the simulator, on a matching drive, with no answers or
// actions in its scenario: every box and menu word comes from the pipe, as on a real drive.
TEST(ReadmeLines, ThePipedUpdateConfirmsAndStarts) {
  const std::string readme = ReadFile(std::filesystem::path(OMRA_SOURCE_DIR) / "README.md");
  const std::string tail = " | omraflash --console`";
  const std::size_t end = readme.find(tail);
  ASSERT_NE(end, std::string::npos) << "the README no longer shows a piped run";
  const std::size_t begin = readme.rfind('`', end);
  ASSERT_NE(begin, std::string::npos);
  const std::string line = readme.substr(begin + 1, end + tail.size() - 2 - begin);

  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("readme-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "drive.json") << R"({"platform": "nt", "drives": [
      {"letter": "D", "vendor": "OMRA    ", "product": "DRV-0001P       ", "revision": "1.00",
       "family": "W0", "kind": "cd-rw", "dialect": "b"}]})";
  const std::string script = "omraflash() { '" + std::string(OMRA_SIM_PROGRAM) + "' --pace 0 '" +
                             (dir / "drive.json").string() + "' \"$@\"; }\n" + line + " >'" +
                             (dir / "out.txt").string() + "' 2>&1\n";
  std::ofstream(dir / "run.sh") << script;
  const int status = std::system(("sh '" + (dir / "run.sh").string() + "'").c_str());
  const std::string out = ReadFile(dir / "out.txt");
  std::filesystem::remove_all(dir);

  ASSERT_TRUE(WIFEXITED(status)) << line;
  EXPECT_EQ(WEXITSTATUS(status), 0) << line << "\n" << out;
  EXPECT_NE(out.find("+-- WARNING (warning) --"), std::string::npos) << out;
  // The first line confirmed, the second started the update, which went to its end.
  EXPECT_EQ(out.find("> Cancel"), std::string::npos) << out;
  EXPECT_NE(out.find("Firmware Verify ok!!"), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("no update was started"), std::string::npos) << out;
}

}  // namespace
}  // namespace omra
