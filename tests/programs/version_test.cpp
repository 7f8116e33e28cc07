// What --version says about the firmware the program carries.
#include "programs/version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/form1.h"
#include "image/ofs_builder.h"
#include "image/transform.h"

namespace omra {
namespace {

// Bank 0 carries an identity block with vendor OMRA, the given product, revision 2.00 and family
// W1. The image's checksum field is set to 0x1234, and that is the number each described slot
// built here reports.
ByteVector ImageWithIdentity(std::string_view product) {
  const ByteVector bank0 =
      MakePlainBank0(MakeIdentityBlock("OMRA", product, "2.00", {'W', '1'}), false);
  return BuildOfsImage({bank0}, true, 0x1234);
}

TEST(Version, SlotsAreNamedByIdentityAndChecksum) {
  // A 2 KiB bank of zeros with only its first byte set, so the built image has a bank but no
  // identity block for DescribeSlot to find.
  ByteVector no_identity(0x800, 0);
  no_identity[0] = kTransformStartOffset;
  struct Case {
    const char* name;
    ByteVector slot;
    std::string expected;
  };
  // The escaped case shows the order of work: the seven-byte product "DRV\x1B[2J" is first padded
  // to 16 with nine spaces, then the control byte is written as four visible characters, so that
  // field prints 19 characters wide.
  const std::vector<Case> cases = {
      {"demo", BuildDemoImage(), "\"OMRA    DRV-0001P       1.10\", checksum 0xF050"},
      {"scrambled", ImageWithIdentity("DRV-0002"),
       "\"OMRA    DRV-0002        2.00\", checksum 0x1234"},
      // Image bytes reach the operator's terminal: a control byte must not.
      {"control byte", ImageWithIdentity("DRV\x1B[2J"),
       "\"OMRA    DRV\\x1B[2J         2.00\", checksum 0x1234"},
      {"no identity block", BuildOfsImage({no_identity}, true, 0x00AB),
       "no identity, checksum 0x00AB"},
      {"template", BuildTemplate(), "empty"},
      {"zeros", ByteVector(kImageSize, 0), "no image"},
  };
  for (const Case& c : cases) {
    // DescribeSlot takes a bare pointer and reads a whole slot, so each case must be exactly
    // kImageSize bytes before it is described.
    ASSERT_EQ(c.slot.size(), kImageSize) << c.name;
    EXPECT_EQ(DescribeSlot(c.slot.data()), c.expected) << c.name;
  }
}

TEST(Version, TextNamesProgramVersionBothSlotsAndLicence) {
  const ByteVector demo = BuildDemoImage();
  const ByteVector empty = BuildTemplate();
  const std::string text = VersionText("omraflash", TImageSlots{demo.data(), empty.data()});
  // Lines are joined by newlines with none after the licence line. Slot 2 is the template, which
  // describes as "empty" just as in the table above.
  EXPECT_EQ(text, std::string("omraflash ") + ProgramVersion() +
                      "\nfirmware slot 1: \"OMRA    DRV-0001P       1.10\", checksum 0xF050"
                      "\nfirmware slot 2: empty"
                      "\nMIT License, Copyright (c) the OMRAFlash authors");
}

// The window's first caption names the same release as --version.
TEST(Version, StartupCaptionNamesMajorAndMinor) {
  const std::string version = ProgramVersion();
  // Everything before the last dot. With no dot at all, rfind gives npos and substr keeps the
  // whole string.
  const std::string major_minor = version.substr(0, version.rfind('.'));
  EXPECT_EQ(std::string(kStartupCaption), "OMRAFlash V" + major_minor);
}

TEST(Version, WindowsCommandLineAsksForVersion) {
  struct Case {
    const char* line;
    bool asks;
  };
  // The option must be a whole token. Spaces, tabs or quotes around it are fine and other tokens
  // may come before it, but a longer word, a single dash or a prefix glued to it does not count.
  for (const Case& c : std::vector<Case>{{"--version", true},
                                         {"  --version  ", true},
                                         {"\"--version\"", true},
                                         {"/x --version", true},
                                         {"\t--version\t", true},
                                         {"", false},
                                         {"--versions", false},
                                         {"-version", false},
                                         {"x--version", false}}) {
    EXPECT_EQ(AsksForVersion(c.line), c.asks) << "'" << c.line << "'";
  }
}

TEST(Version, WindowsCommandLineValueOfAnOption) {
  struct Case {
    const char* line;
    std::optional<std::string> value;
    bool missing;
  };
  // The value is the token after the option, with quotes removed so a path with spaces stays
  // whole. "--record=x" gives no value yet is not missing; "--record" at the end or followed by ""
  // is missing; "--record-serials" is another option and is ignored.
  for (const Case& c : std::vector<Case>{
           {"--record report.jsonl", "report.jsonl", false},
           {"--check --record \"C:\\My Files\\report.jsonl\"", "C:\\My Files\\report.jsonl", false},
           {"--record=x", std::nullopt, false},
           {"--record", std::nullopt, true},
           {"--record \"\"", std::nullopt, true},
           {"\t--record\t r.jsonl --record-serials", "r.jsonl", false},
           {"", std::nullopt, false}}) {
    // Reset for each case, so the flag checked below is the one this call leaves.
    bool missing = false;
    EXPECT_EQ(CommandLineValue(c.line, "--record", &missing), c.value) << "'" << c.line << "'";
    EXPECT_EQ(missing, c.missing) << "'" << c.line << "'";
  }
}

}  // namespace
}  // namespace omra
