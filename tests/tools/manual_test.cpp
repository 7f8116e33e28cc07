// The manual pages and the shell completion name exactly the options that --help names, for
// each program: an option added to one and not to the others fails here.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#if !defined(OMRAFLASH_PROGRAM) || !defined(OMRAFLASH_SIM_PROGRAM) || !defined(OFS_IMAGE_TOOL)
#error "the programs under test must be named"
#endif

namespace omra {
namespace {

using Words = std::set<std::string>;

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << out;
  return out;
}

std::string ReadSourceFile(const std::string& name) {
  std::ifstream in(std::string(OMRA_SOURCE_DIR) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Words LongOptions(const std::string& text) {
  static const std::regex kOption("--[a-z][a-z0-9-]*");
  Words words;
  for (std::sregex_iterator it(text.begin(), text.end(), kOption), end; it != end; ++it) {
    words.insert(it->str());
  }
  return words;
}

// The man page's text with its escaped hyphens as plain ones.
std::string ManText(const std::string& page) {
  return std::regex_replace(ReadSourceFile("docs/man/" + page), std::regex(R"(\\-)"), "-");
}

// The body of one completion function, from "NAME() {" to the closing brace at line start.
std::string CompletionOf(const std::string& function) {
  const std::string text = ReadSourceFile("packaging/omraflash.bash-completion");
  const std::size_t start = text.find("\n" + function + "() {");
  EXPECT_NE(start, std::string::npos) << function;
  if (start == std::string::npos) return {};
  return text.substr(start, text.find("\n}", start) - start);
}

// The sub-commands --help lists, one per line under "Subcommands:".
Words Subcommands(const std::string& help) {
  Words words;
  const std::size_t at = help.find("Subcommands:");
  if (at == std::string::npos) return words;
  static const std::regex kLine(R"(\n  ([a-z][a-z-]*) )");
  const std::string rest = help.substr(at);
  for (std::sregex_iterator it(rest.begin(), rest.end(), kLine), end; it != end; ++it) {
    words.insert((*it)[1].str());
  }
  return words;
}

TEST(Manuals, EachProgramsOptionsAgreeWithItsHelp) {
  struct Case {
    const char* page;
    std::string help;
    const char* completion;
  };
  const std::string tool = std::string("'") + OFS_IMAGE_TOOL + "'";
  std::string tool_help = Output(tool + " --help");
  for (const std::string& sub : Subcommands(tool_help))
    tool_help += Output(tool + " " + sub + " --help");
  const std::vector<Case> cases = {
      {"omraflash.1", Output(std::string("'") + OMRAFLASH_PROGRAM + "' --help"), "_omraflash"},
      {"omraflash-sim.1", Output(std::string("'") + OMRAFLASH_SIM_PROGRAM + "' --help"),
       "_omraflash_sim"},
      {"ofs-image.1", tool_help, "_ofs_image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const Words help = LongOptions(c.help);
    ASSERT_TRUE(help.count("--help") && help.count("--version")) << c.help;
    EXPECT_EQ(LongOptions(ManText(c.page)), help);
    EXPECT_EQ(LongOptions(CompletionOf(c.completion)), help);
  }
}

TEST(Manuals, ImageToolCommandsAgreeWithItsHelp) {
  const std::string help = Output(std::string("'") + OFS_IMAGE_TOOL + "' --help");
  const Words commands = Subcommands(help);
  ASSERT_FALSE(commands.empty()) << help;
  // In the page each command heads an entry of COMMANDS (".BI info ..." after ".TP").
  const std::string page = ManText("ofs-image.1");
  const std::string section = page.substr(page.find(".SH COMMANDS"));
  Words documented;
  static const std::regex kEntry(R"(\.TP\n\.BI? \"?([a-z][a-z-]*))");
  const std::string entries = section.substr(0, section.find(".SH ", 1));
  for (std::sregex_iterator it(entries.begin(), entries.end(), kEntry), end; it != end; ++it) {
    documented.insert((*it)[1].str());
  }
  EXPECT_EQ(documented, commands);
  // The completion offers each command as the first word.
  const std::string completion = CompletionOf("_ofs_image");
  for (const std::string& command : commands) {
    EXPECT_TRUE(std::regex_search(completion, std::regex("[' ]" + command + "[' ]"))) << command;
  }
}

}  // namespace
}  // namespace omra
