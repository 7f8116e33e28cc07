// Runs the ofs-image binary as a packager would.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "image/ofs_builder.h"
#include "image/transform.h"
#include "platform/bytes.h"

#ifndef OFS_IMAGE_TOOL
#error "OFS_IMAGE_TOOL must name the ofs-image binary"
#endif

namespace omra {
namespace {

namespace fs = std::filesystem;

// The result of one tool run: exit_code is the exit status, or -1 when the process did not exit
// normally; out and err hold everything it wrote to standard output and standard error.
struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Wraps text in single quotes so the shell takes a path with spaces or other special characters as
// one word. An embedded quote closes the quoted run, adds an escaped quote and reopens it, so it's
// becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Reads the whole file as raw bytes; a missing or unreadable file yields an empty vector, not an
// error.
ByteVector ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVector((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binary mode, so no newline translation touches the bytes; an existing file is replaced.
void WriteBytes(const fs::path& path, const ByteVector& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const fs::path& path) {
  const ByteVector bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Gives each test a private working directory that holds its inputs, its outputs and the captured
// streams of each run.
class OfsImageTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Unique per process: several builds may run these tests at the same time.
    dir_ = fs::path(::testing::TempDir()) /
           ("ofs-image-" + std::to_string(getpid()) + "-" + std::string(info->name()));
    // Clears anything left by an earlier run of the same test under the same process id before
    // recreating the directory.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // Runs the tool through the shell with every argument quoted and both streams redirected into
  // files in the test directory. It then reads and deletes those files, so Files() sees the
  // directory just as the test left it.
  ToolRun Run(const std::vector<std::string>& args) const {
    std::string command = Quote(OFS_IMAGE_TOOL);
    for (const auto& arg : args) command += " " + Quote(arg);
    command +=
        " >" + Quote(Path("stdout.txt").string()) + " 2>" + Quote(Path("stderr.txt").string());
    const int status = std::system(command.c_str());
    ToolRun run;
#ifdef _WIN32
    run.exit_code = status;
#else
    // A tool killed by a signal gets -1, which matches neither the 0 nor the 1 the tests expect.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run.out = ReadText(Path("stdout.txt"));
    run.err = ReadText(Path("stderr.txt"));
    fs::remove(Path("stdout.txt"));
    fs::remove(Path("stderr.txt"));
    return run;
  }

  // The files in the test directory, for checking that a failed run leaves nothing behind.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      names.push_back(fs::relative(entry.path(), dir_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// Fills a bank with a pattern that differs by seed: seed*31 + i*7, truncated to a byte, so seed 2
// gives 62, 69, 76, and so on. The first byte is set to kTransformStartOffset because a scrambled
// pack refuses a bank that starts with 0x00, as the first.bin case below shows.
ByteVector PlainBank(std::size_t size, std::uint8_t seed) {
  ByteVector bank(size);
  for (std::size_t i = 0; i < size; ++i) bank[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
  bank[0] = kTransformStartOffset;
  return bank;
}

// Packs three banks with --scramble and requires a file identical to BuildOfsImage, an info report
// of each header field, and an unpack that gives back the plain banks.
TEST_F(OfsImageTool, PackInfoUnpackRoundTrip) {
  const auto block = MakeIdentityBlock("OMRA", "DRV-0004P", "2.01", {'W', '4'});
  // Bank 2 holds 65535 bytes, the most pack accepts (65536 is refused below), so info shows its
  // length as 0xFFFF.
  const std::vector<ByteVector> banks = {MakePlainBank0(block, true, 0x5000), PlainBank(0x1234, 2),
                                         PlainBank(65535, 3)};
  std::vector<std::string> args = {"pack", "--scramble", "-o", Path("fw.ofs").string()};
  for (std::size_t b = 0; b < banks.size(); ++b) {
    const fs::path bank_path = Path("in" + std::to_string(b) + ".bin");
    WriteBytes(bank_path, banks[b]);
    args.push_back(bank_path.string());
  }
  ToolRun run = Run(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadBytes(Path("fw.ofs")), BuildOfsImage(banks, true));

  run = Run({"info", Path("fw.ofs").string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  char checksum[64];
  // The checksum is printed twice, first the header value and then the one computed from the
  // banks; for a freshly packed image both equal PlainChecksum(banks).
  std::snprintf(checksum, sizeof checksum, "0x%04X in the header, 0x%04X", PlainChecksum(banks),
                PlainChecksum(banks));
  for (const std::string& expected :
       {std::string("kind:           OFS image"), std::string("scramble flag:  0x01"),
        std::string(checksum), std::string("they agree"), std::string("bank count:     3"),
        std::string("bank 1 length:  0x1234 (4660 bytes)"),
        std::string("bank 2 length:  0xFFFF (65535 bytes)"),
        std::string("identity:       \"OMRA    DRV-0004P       2.01\""),
        std::string("family code:    \"W4\""), std::string("design marker:  present")}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  }

  run = Run({"unpack", Path("fw.ofs").string(), Path("out").string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (std::size_t b = 0; b < banks.size(); ++b) {
    EXPECT_EQ(ReadBytes(Path("out/bank" + std::to_string(b) + ".bin")), banks[b]) << b;
  }
  // Unpack writes one file per bank, numbered from 0, and no more.
  EXPECT_FALSE(fs::exists(Path("out/bank3.bin")));
}

TEST_F(OfsImageTool, PackWithoutScrambleStoresThePlainBytes) {
  const ByteVector bank = {0x00, 0x11, 0x22};  // any first byte when stored plain
  WriteBytes(Path("b.bin"), bank);
  ASSERT_EQ(Run({"pack", "-o", Path("fw.ofs").string(), Path("b.bin").string()}).exit_code, 0);
  const ByteVector image = ReadBytes(Path("fw.ofs"));
  ASSERT_EQ(image.size(), kImageSize);
  EXPECT_EQ(image[25], 0);
  // The single bank is stored unchanged, starting at offset 64 of the image.
  EXPECT_EQ(ByteVector(image.begin() + 64, image.begin() + 67), bank);
  const ToolRun run = Run({"info", Path("fw.ofs").string()});
  // 0x0033 is the byte sum 0x00 + 0x11 + 0x22 of the one bank, in the header and recomputed alike;
  // info finds no identity in so short a bank.
  EXPECT_NE(run.out.find("0x0033 in the header, 0x0033"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("identity:       none found"), std::string::npos) << run.out;
}

// The identity holds a backslash, an escape sequence and the byte 0x9B. Info must print each of
// them as \xNN, so no raw control byte reaches the terminal and a real backslash cannot be read as
// the start of an escape.
TEST_F(OfsImageTool, InfoEscapesControlBytesAndTheBackslashOfImageText) {
  // ESC [ 2 J would clear the operator's screen; a literal "\x1B" must read differently.
  const auto block = MakeIdentityBlock("OM\\RA", "DRV\x1b[2J",
                                       "\x9b"
                                       "2.0",
                                       {'W', '4'});
  WriteBytes(Path("b.bin"), MakePlainBank0(block, false, 0x5000));
  ASSERT_EQ(Run({"pack", "-o", Path("fw.ofs").string(), Path("b.bin").string()}).exit_code, 0);
  const ToolRun run = Run({"info", Path("fw.ofs").string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The fields are padded as in the round trip; the backslash appears as \x5C, ESC as \x1B and
  // 0x9B as \x9B, while the printable characters stay as they are.
  EXPECT_NE(run.out.find("identity:       \"OM\\x5CRA   DRV\\x1B[2J         \\x9B2.0\""),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
}

// The header carries 0xBEEF as its checksum, which the banks do not give. Info must report both
// values and say MISMATCH, yet still exit 0.
TEST_F(OfsImageTool, InfoTellsAChecksumMismatch) {
  ByteVector image = BuildOfsImage({PlainBank(100, 1)}, true, 0xBEEF);
  WriteBytes(Path("fw.ofs"), image);
  const ToolRun run = Run({"info", Path("fw.ofs").string()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("0xBEEF in the header"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("MISMATCH"), std::string::npos) << run.out;
}

// template and demo must write exactly what BuildTemplate and BuildDemoImage produce. Info must
// recognise the template as such and show the demo image's checksum and identity.
TEST_F(OfsImageTool, WritesTheTemplateAndTheDemoImage) {
  ASSERT_EQ(Run({"template", Path("t.ofs").string()}).exit_code, 0);
  ASSERT_EQ(Run({"demo", Path("d.ofs").string()}).exit_code, 0);
  EXPECT_EQ(ReadBytes(Path("t.ofs")), BuildTemplate());
  EXPECT_EQ(ReadBytes(Path("d.ofs")), BuildDemoImage());

  ToolRun run = Run({"info", Path("t.ofs").string()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("empty template"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("the standard template"), std::string::npos) << run.out;

  run = Run({"info", Path("d.ofs").string()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("0xF050 in the header, 0xF050"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"OMRA    DRV-0001P       1.10\""), std::string::npos) << run.out;
}

// Each listed sub-command answers --help with a usage text on standard output and exit code 0.
TEST_F(OfsImageTool, EverySubCommandHasHelp) {
  for (const char* sub : {"info", "pack", "unpack", "template", "demo"}) {
    const ToolRun run = Run({sub, "--help"});
    EXPECT_EQ(run.exit_code, 0) << sub;
    EXPECT_NE(run.out.find("Usage"), std::string::npos) << sub;
  }
}

// Every case must fail with exit code 1 and one stderr line that starts with "ofs-image: " and
// names the problem, and it must leave the test directory exactly as it was.
TEST_F(OfsImageTool, RefusesBadInputWithOneLineAndNoOutput) {
  // One byte short of kImageSize, which the messages report as 524351 bytes.
  WriteBytes(Path("short.ofs"), ByteVector(kImageSize - 1, 0));
  ByteVector bad_magic = BuildDemoImage();
  // Changing byte 2 must make info reject the image with a message about its magic.
  bad_magic[2] = 'X';
  WriteBytes(Path("magic.ofs"), bad_magic);
  ByteVector zero_banks = BuildDemoImage();
  // The 16-bit little-endian value at offset 34 is set to 0 here and to 9 below; the messages
  // quote these as bank counts.
  PutLe16(&zero_banks[34], 0);
  WriteBytes(Path("zero.ofs"), zero_banks);
  ByteVector nine_banks = BuildDemoImage();
  PutLe16(&nine_banks[34], 9);
  WriteBytes(Path("nine.ofs"), nine_banks);
  // One byte over the 65535-byte bank limit.
  WriteBytes(Path("long.bin"), PlainBank(65536, 1));
  WriteBytes(Path("ok.bin"), PlainBank(16, 1));
  ByteVector not_offset = PlainBank(16, 1);
  // A bank starting with 0x00, which --scramble refuses.
  not_offset[0] = 0x00;
  WriteBytes(Path("first.bin"), not_offset);
  // A regular file, used below as a folder in the output path so the output cannot be created.
  WriteBytes(Path("plainfile"), ByteVector{1});

  const std::string out = Path("out.ofs").string();
  const std::string ok = Path("ok.bin").string();
  struct Case {
    std::vector<std::string> args;
    std::string says;  // a piece of the message
  };
  // Nine copies of ok.bin exceed the limit of 8 banks; an empty argument list must ask for a
  // subcommand.
  const std::vector<Case> cases = {
      {{"info", Path("missing.ofs").string()}, "no such file"},
      {{"info", Path("short.ofs").string()}, "524351 bytes"},
      {{"info", Path("magic.ofs").string()}, "magic"},
      {{"info", Path("zero.ofs").string()}, "0 banks"},
      {{"info", Path("nine.ofs").string()}, "9 banks"},
      {{"info", dir_.string()}, "directory"},
      {{"unpack", Path("nine.ofs").string(), Path("out").string()}, "9 banks"},
      {{"unpack", Path("short.ofs").string(), Path("out").string()}, "524351 bytes"},
      {{"unpack", Path("ofs-missing").string(), Path("out").string()}, "no such file"},
      {{"pack", "-o", out, Path("long.bin").string()}, "65535"},
      {{"pack", "-o", out, ok, Path("missing.bin").string()}, "no such file"},
      {{"pack", "-o", out, ok, ok, ok, ok, ok, ok, ok, ok, ok}, "1 to 8"},
      {{"pack", "--scramble", "-o", out, ok, Path("first.bin").string()}, "0x00"},
      {{"pack", "-o", Path("no-dir/out.ofs").string(), ok}, "cannot write"},
      {{"pack", "-o", Path("plainfile/out.ofs").string(), ok}, "cannot write"},
      {{"template", Path("no-dir/t.ofs").string()}, "cannot write"},
      {{"demo", Path("no-dir/d.ofs").string()}, "cannot write"},
      {{"pack", ok}, "--output"},
      {{"frobnicate"}, "unknown sub-command 'frobnicate'"},
      {{"--frob"}, "unknown option '--frob'"},
      {{}, "subcommand"},
      {{"info", ok, ok}, "was not expected"},
      {{"pack", "-o", out, "--no-such-flag", ok}, "--no-such-flag"},
  };
  // Taken after every input exists, so any file a failing run leaves, a temporary one included,
  // shows up as a difference.
  const std::vector<std::string> before = Files();
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.exit_code, 1) << line;  // as the documentation says, for every kind of error
    // rfind from position 0 can only match at the start, so this checks that the message begins
    // with the program name.
    EXPECT_EQ(run.err.rfind("ofs-image: ", 0), 0u) << line << "\n" << run.err;
    // Exactly one newline, so the whole error sits on one line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << line << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << line << "\n" << run.err;
    EXPECT_EQ(Files(), before) << line;  // no output, no temporary file left behind
  }
}

// 70000 bytes fails pack, and the old contents of the output must survive. The output therefore
// may not be truncated or replaced before the input checks pass.
TEST_F(OfsImageTool, AFailedPackLeavesAnExistingOutputAlone) {
  WriteBytes(Path("out.ofs"), ByteVector{'o', 'l', 'd'});
  WriteBytes(Path("long.bin"), PlainBank(70000, 1));
  EXPECT_NE(Run({"pack", "-o", Path("out.ofs").string(), Path("long.bin").string()}).exit_code, 0);
  EXPECT_EQ(ReadBytes(Path("out.ofs")), (ByteVector{'o', 'l', 'd'}));
}

#ifndef _WIN32
// Files that are not ours to replace, and inputs that must not be read without bound. Each case
// is refused with one line, before anything is read or replaced, and leaves the file as it was.
TEST_F(OfsImageTool, HostilePathsAreRefusedAndLeftAsTheyWere) {
  WriteBytes(Path("ok.bin"), PlainBank(16, 1));
  WriteBytes(Path("demo.ofs"), BuildDemoImage());
  // Opening a FIFO for reading waits for a writer, so the tool has to refuse it by its type
  // instead of reading it.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("a-dir"));
  fs::create_symlink("/dev/null", Path("null-link"));
  // null-link points at a device and dangling at a name that does not exist; both must be refused
  // as links, not followed.
  fs::create_symlink(Path("gone"), Path("dangling"));
  { std::ofstream sparse(Path("huge.ofs"), std::ios::binary); }
  // 1 << 30 is 1073741824 bytes, the size the messages must quote. The file is sparse, so the size
  // limit is tested without writing a gigabyte.
  fs::resize_file(Path("huge.ofs"), std::uintmax_t{1} << 30);  // sparse: takes no room
  // unpack: bank0.bin could be replaced, bank1.bin cannot (a directory is in the way).
  fs::create_directories(Path("out/bank1.bin"));
  // The directory named bank1.bin makes unpack fail on its second bank, while bank0.bin holds
  // "old" to show whether anything was written first.
  WriteBytes(Path("out/bank0.bin"), ByteVector{'o', 'l', 'd'});
  // A device node of our own where we may make one (as root); the link to /dev/null otherwise.
  const bool have_node = ::mknod(Path("node").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

  const std::string ok = Path("ok.bin").string();
  // Builds a check that p is still of the given type. symlink_status judges a link as the link
  // itself, not by its target.
  const auto is_type = [](const fs::path& p, fs::file_type type) {
    return [p, type] { return fs::symlink_status(p).type() == type; };
  };
  struct Case {
    std::vector<std::string> args;
    std::string says;
    // Runs after the tool and returns true when the case's target is unchanged.
    std::function<bool()> still_there;
  };
  // Each case pairs the arguments with the phrase that must name the file's kind and with a check
  // of its target. /dev/zero and huge.ofs are inputs that must be refused before they are read.
  std::vector<Case> cases = {
      {{"pack", "-o", Path("fifo").string(), ok},
       "a FIFO",
       is_type(Path("fifo"), fs::file_type::fifo)},
      {{"pack", "-o", Path("a-dir").string(), ok},
       "a directory",
       is_type(Path("a-dir"), fs::file_type::directory)},
      {{"demo", Path("null-link").string()},
       "a symbolic link",
       is_type(Path("null-link"), fs::file_type::symlink)},
      {{"template", Path("dangling").string()},
       "a symbolic link",
       is_type(Path("dangling"), fs::file_type::symlink)},
      {{"unpack", Path("demo.ofs").string(), Path("out").string()},
       "a directory",
       [this] {
         // bank0.bin must still hold "old", so unpack checked every target before replacing any.
         return ReadBytes(Path("out/bank0.bin")) == ByteVector{'o', 'l', 'd'};
       }},
      {{"info", Path("fifo").string()}, "a FIFO", is_type(Path("fifo"), fs::file_type::fifo)},
      {{"info", "/dev/zero"}, "a character device", [] { return true; }},
      {{"pack", "-o", Path("x.ofs").string(), "/dev/zero"},
       "a character device",
       [this] { return !fs::exists(Path("x.ofs")); }},
      {{"info", Path("huge.ofs").string()},
       "1073741824 bytes",
       is_type(Path("huge.ofs"), fs::file_type::regular)},
      {{"pack", "-o", Path("x.ofs").string(), Path("huge.ofs").string()},
       "1073741824 bytes",
       [this] { return !fs::exists(Path("x.ofs")); }},
      {{"emit-slots", "/dev/zero", Path("demo.ofs").string(), Path("s.cpp").string()},
       "a character device",
       [this] { return !fs::exists(Path("s.cpp")); }},
  };
  // The device-node case is added only when mknod worked above.
  if (have_node) {
    cases.push_back({{"pack", "-o", Path("node").string(), ok},
                     "a character device",
                     is_type(Path("node"), fs::file_type::character)});
  }
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.exit_code, 1) << line;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << line << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << line << "\n" << run.err;
    // After the refusal, the target must still be what it was.
    EXPECT_TRUE(c.still_there()) << line;
  }
  // The link must still point at /dev/null, neither replaced nor retargeted.
  EXPECT_EQ(fs::read_symlink(Path("null-link")), "/dev/null");
}

TEST_F(OfsImageTool, AReplacedFileKeepsItsModeAndALinkIsNeitherFollowedNorReplaced) {
  WriteBytes(Path("ok.bin"), PlainBank(16, 1));
  WriteBytes(Path("demo.ofs"), BuildDemoImage());
  WriteBytes(Path("secret.ofs"), ByteVector{'o', 'l', 'd'});
  // Mode 0600 is set before pack writes over the file; the replacement must keep that mode and not
  // take a default one.
  fs::permissions(Path("secret.ofs"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(Run({"pack", "-o", Path("secret.ofs").string(), Path("ok.bin").string()}).exit_code, 0);
  EXPECT_EQ(fs::status(Path("secret.ofs")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The contents are now a full image, so pack really replaced the file.
  EXPECT_EQ(ReadBytes(Path("secret.ofs")).size(), kImageSize);

  // A link to a file of one's own: the file stays as it was and so does the link.
  WriteBytes(Path("real.ofs"), ByteVector{'o', 'l', 'd'});
  // Relative targets: link.ofs points at real.ofs beside it, and out/bank0.bin points back up to
  // the same file.
  fs::create_symlink("real.ofs", Path("link.ofs"));
  fs::create_directory(Path("out"));
  fs::create_symlink("../real.ofs", Path("out/bank0.bin"));
  for (const auto& args :
       {std::vector<std::string>{"template", Path("link.ofs").string()},
        std::vector<std::string>{"pack", "-o", Path("link.ofs").string(), Path("ok.bin").string()},
        std::vector<std::string>{"unpack", Path("demo.ofs").string(), Path("out").string()}}) {
    // template, pack and unpack must each refuse the link by name and leave real.ofs as it was.
    const ToolRun run = Run(args);
    EXPECT_EQ(run.exit_code, 1) << args[0];
    EXPECT_NE(run.err.find("is a symbolic link"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(Path("real.ofs")), (ByteVector{'o', 'l', 'd'})) << args[0];
  }
  // The targets of both links are unchanged too.
  EXPECT_EQ(fs::read_symlink(Path("link.ofs")), "real.ofs");
  EXPECT_EQ(fs::read_symlink(Path("out/bank0.bin")), "../real.ofs");
  // Nothing left over beside the link: no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 1);
}

// Runs a shell command as another user.
int RunAs(const passwd& user, const std::string& command) {
  // Builds a setpriv command line that sets the real and effective user and group ids to the
  // user's and drops supplementary groups. It then runs command through the shell and returns its
  // exit status, or -1 when it did not exit normally; callers quote the command's parts
  // themselves.
  const std::string line = "setpriv --reuid=" + std::to_string(user.pw_uid) +
                           " --regid=" + std::to_string(user.pw_gid) + " --clear-groups " + command;
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Root writing into a sticky world-writable folder (/tmp, a shared drop folder), where any user
// may plant names: root's own files must stay out of reach, and a file of another user that
// root replaces stays that user's.
class OfsImageToolAsRoot : public OfsImageTool {
 protected:
  // The base SetUp runs first, so dir_ exists and TearDown removes it even when a skip follows.
  void SetUp() override {
    OfsImageTool::SetUp();
    // Needs root, the user nobody and setpriv; without any of them the test is skipped, not
    // failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users (run as root in CI)";
    const passwd* found = ::getpwnam("nobody");
    if (found == nullptr) GTEST_SKIP() << "no user 'nobody' on this machine";
    // Only pw_uid and pw_gid are used later, and both are copied by value here.
    nobody_ = *found;
    if (std::system("setpriv --version >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "setpriv (util-linux) is not installed";
    }
    // dir_ becomes 0711: only the owner may list or change it, while others may pass through it to
    // reach pub.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directory(Path("pub"));
    // pub is 1777, world-writable with the sticky bit like /tmp: any user may add names there but
    // may remove only their own.
    fs::permissions(Path("pub"), fs::perms::all | fs::perms::sticky_bit);
  }
  passwd nobody_{};
};

// nobody plants links named out.ofs and bank0.bin in pub that point at root's private file; every
// writing command run as root must refuse them.
TEST_F(OfsImageToolAsRoot, ALinkPlantedInASharedFolderNeverReachesRootsFile) {
  WriteBytes(Path("ok.bin"), PlainBank(16, 1));
  WriteBytes(Path("demo.ofs"), BuildDemoImage());
  fs::create_directory(Path("private"));
  const ByteVector precious = {'r', 'o', 'o', 't'};
  WriteBytes(Path("private/precious"), precious);
  for (const char* name : {"out.ofs", "bank0.bin"}) {
    ASSERT_EQ(RunAs(nobody_, "ln -s " + Quote(Path("private/precious").string()) + " " +
                                 Quote(Path(std::string("pub/") + name).string())),
              0);
    struct stat link {};
    ASSERT_EQ(::lstat(Path(std::string("pub/") + name).c_str(), &link), 0);
    // The link must belong to nobody, so the case really is a link planted by another user.
    ASSERT_EQ(link.st_uid, nobody_.pw_uid);  // the link really is the other user's
  }
  const std::string out = Path("pub/out.ofs").string();
  for (const auto& args :
       {std::vector<std::string>{"pack", "-o", out, Path("ok.bin").string()},
        std::vector<std::string>{"template", out}, std::vector<std::string>{"demo", out},
        std::vector<std::string>{"unpack", Path("demo.ofs").string(), Path("pub").string()}}) {
    const ToolRun run = Run(args);
    EXPECT_EQ(run.exit_code, 1) << args[0];
    EXPECT_NE(run.err.find("is a symbolic link"), std::string::npos) << run.err;
    // The private file keeps its bytes after every attempt.
    EXPECT_EQ(ReadBytes(Path("private/precious")), precious) << args[0];
  }
  // The planted links themselves are neither removed nor replaced.
  EXPECT_TRUE(fs::is_symlink(Path("pub/out.ofs")));
  EXPECT_TRUE(fs::is_symlink(Path("pub/bank0.bin")));
}

TEST_F(OfsImageToolAsRoot, AFileOfAnotherUserReplacedByRootKeepsItsOwnerAndMode) {
  WriteBytes(Path("ok.bin"), PlainBank(16, 1));
  WriteBytes(Path("demo.ofs"), BuildDemoImage());
  // nobody creates fw.ofs, then chmods it to 0640, and bank0.bin, which umask 077 leaves at 0600;
  // root then packs and unpacks over both.
  ASSERT_EQ(RunAs(nobody_, "sh -c 'umask 077; echo old >" + Path("pub/fw.ofs").string() +
                               "; echo old >" + Path("pub/bank0.bin").string() + "; chmod 0640 " +
                               Path("pub/fw.ofs").string() + "'"),
            0);
  ASSERT_EQ(Run({"pack", "-o", Path("pub/fw.ofs").string(), Path("ok.bin").string()}).exit_code, 0);
  ASSERT_EQ(Run({"unpack", Path("demo.ofs").string(), Path("pub").string()}).exit_code, 0);
  // Each replaced file must be a regular file with nobody's uid and gid and its old mode, and its
  // old text must be gone.
  for (const auto& [name, mode] :
       {std::pair<std::string, mode_t>{"pub/fw.ofs", 0640}, {"pub/bank0.bin", 0600}}) {
    struct stat st {};
    ASSERT_EQ(::lstat(Path(name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_uid, nobody_.pw_uid) << name;
    EXPECT_EQ(st.st_gid, nobody_.pw_gid) << name;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    EXPECT_EQ(st.st_mode & 07777, mode) << name;
    EXPECT_NE(ReadText(Path(name)), "old\n") << name;
  }
}
#endif

// emit-slots takes two images and an output path. An image one byte over kImageSize, in either
// place, must be refused with the exact size and leave no output file.
TEST_F(OfsImageTool, EmitSlotsRefusesAnImageOfTheWrongSize) {
  WriteBytes(Path("t.ofs"), BuildTemplate());
  WriteBytes(Path("big.ofs"), ByteVector(kImageSize + 1, 0));
  for (const auto& args :
       {std::vector<std::string>{"emit-slots", Path("big.ofs").string(), Path("t.ofs").string(),
                                 Path("s.cpp").string()},
        std::vector<std::string>{"emit-slots", Path("t.ofs").string(), Path("big.ofs").string(),
                                 Path("s.cpp").string()}}) {
    const ToolRun run = Run(args);
    EXPECT_NE(run.exit_code, 0);
    // The message quotes 524352 bytes, consistent with the 524351 reported above for a file one
    // byte short.
    EXPECT_NE(run.err.find("exactly 524352 bytes"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("s.cpp")));
  }
  // Two valid images, here the template twice, produce a source file that defines BuiltInSlots.
  const ToolRun run =
      Run({"emit-slots", Path("t.ofs").string(), Path("t.ofs").string(), Path("s.cpp").string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(ReadText(Path("s.cpp")).find("TImageSlots BuiltInSlots()"), std::string::npos);
}

}  // namespace
}  // namespace omra
