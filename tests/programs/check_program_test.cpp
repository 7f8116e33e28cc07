// The check: which drives the carried firmware would update, found with commands that only read.
#include "programs/check_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "atapi/read_only_commands.h"
#include "image/ofs_builder.h"
#include "programs/sim_program.h"
#include "tests/support/sim_form.h"

namespace omra {
namespace {

using test::DriveWith;
using test::MakeImage;

// Splits the text on whitespace and reads each token as base 16, so "12 00 32" gives {0x12, 0x00,
// 0x32} and an empty string gives an empty vector. A token above FF is cut to its low byte by the
// cast, and a token that is not hex makes std::stoul throw.
std::vector<std::uint8_t> HexBytesOf(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in(hex);
  std::string byte;
  while (in >> byte) bytes.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Every example scenario: the check sends nothing but the table's commands.

std::vector<std::string> ExampleScenarios() {
  // The empty path makes the test leave scenario_path unset, so the program runs its built-in
  // demo. The JSON files found below are added after it, in whatever order the directory iterator
  // yields.
  std::vector<std::string> paths{""};  // the built-in demo
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(OMRA_SOURCE_DIR) + "/sim/scenarios")) {
    if (entry.path().extension() == ".json") paths.push_back(entry.path().string());
  }
  return paths;
}

class CheckOnScenario : public ::testing::TestWithParam<std::string> {};

// Runs the whole sim program in check mode and reads its transcript, which has one JSON object per
// line. The exit code must be fits or no-fit, never failed, and the report must reach its Result
// line.
TEST_P(CheckOnScenario, SendsOnlyReadingCommands) {
  SimProgramOptions options;
  if (!GetParam().empty()) options.scenario_path = GetParam();
  options.check = true;
  std::ostringstream report, err, transcript;
  options.report = &report;
  const int code = RunSimProgramTo(options, ConsoleOptions{}, err, &transcript);
  EXPECT_TRUE(code == kCheckFits || code == kCheckNoFit) << code << "\n" << report.str();
  EXPECT_NE(report.str().find("\nResult: "), std::string::npos) << report.str();

  std::istringstream lines(transcript.str());
  std::string line;
  int commands = 0;
  bool asked = false;
  while (std::getline(lines, line)) {
    const auto event = nlohmann::json::parse(line);
    const std::string ev = event.at("ev");
    // Once any dialog, message, registry write or restart event appears, this stays true for the
    // rest of the transcript, so a single such event fails the test.
    asked = asked || ev == "box" || ev == "show_message" || ev == "reg_write" || ev == "restart";
    if (ev != "command") continue;
    ++commands;
    // The command block is decoded from its hex text. At least six bytes are required before
    // FindReadOnlyCommand is given the pointer.
    const std::vector<std::uint8_t> cdb = HexBytesOf(event.at("cdb"));
    ASSERT_GE(cdb.size(), 6u);
    // The direction is looked up together with the block, so a reading opcode sent outward does
    // not match (see InquiryOut below).
    const auto direction = event.at("dir").get<std::uint8_t>();
    EXPECT_NE(FindReadOnlyCommand(cdb.data(), direction), nullptr)
        << "not a reading command: " << event.at("cdb").get<std::string>() << " dir "
        << unsigned{direction};
  }
  // Guards against a passing run that sent no commands at all.
  EXPECT_GT(commands, 0);
  EXPECT_FALSE(asked) << transcript.str();
}

// gtest names may hold only letters, digits and underscores, so "/x/drive-two.json" becomes
// "drive_two". Two scenario files with the same stem would give duplicate names, which gtest
// rejects.
std::string ScenarioName(const ::testing::TestParamInfo<std::string>& info) {
  if (info.param.empty()) return "builtin_demo";
  std::string name = std::filesystem::path(info.param).stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Examples, CheckOnScenario, ::testing::ValuesIn(ExampleScenarios()),
                         ScenarioName);

// ---------------------------------------------------------------------------------------------
// The gate in front of the transport.

struct GatedDrive {
  // The machine and gate are declared before atapi. They are therefore built before it and outlive
  // it.
  sim::VirtualMachine machine;
  ReadOnlyGate gate;
  std::unique_ptr<TAtapi> atapi;
  explicit GatedDrive(bool nt = true) : machine(nt) {
    // The NT case puts the drive behind drive letter D. The other case puts it at an ASPI address,
    // so each command reaches the machine by a different transport.
    if (nt) {
      machine.AddDriveAtLetter('D', {});
    } else {
      machine.AddDriveAtAspi({0, 1, 0}, {});
    }
    const Platform p = machine.platform();
    atapi =
        std::make_unique<TAtapi>(p.system, p.aspi, p.nt, std::function<void()>{}, gate.AsGate());
  }
};

// The name is used only to build the test name. send returns the status that TAtapi reports for
// the call.
struct SentCommand {
  const char* name;
  std::function<std::uint8_t(TAtapi&, std::uint8_t*)> send;
};

class GateRefuses : public ::testing::TestWithParam<std::tuple<bool, SentCommand>> {};

// Runs every listed command over both transports, which is 2 × 8 = 16 cases.
TEST_P(GateRefuses, KeepsTheCommandFromTheDriveAndEveryOneAfterIt) {
  const auto& [nt, command] = GetParam();
  GatedDrive rig(nt);
  // The number of trace entries after construction is the baseline. The ASSERT makes sure the scan
  // really reached the drive, so an unchanged count later means the gate stopped the command.
  const std::size_t scanned = rig.machine.trace().Entries().size();
  ASSERT_GT(scanned, 0u);  // the scan's INQUIRY went through
  auto buffer = std::make_unique<DataBuffer<kBankSize>>();

  // A refusal must leave the trace as it was, set the gate's flag and count exactly one refused
  // command.
  EXPECT_EQ(command.send(*rig.atapi, buffer->data()), kStatusRefused);
  EXPECT_EQ(rig.machine.trace().Entries().size(), scanned);
  EXPECT_TRUE(rig.gate.Refused());
  EXPECT_EQ(rig.atapi->RefusedCommands(), 1u);

  // Once a command was refused, not even a read goes out any more.
  EXPECT_EQ(rig.atapi->Inquiry(buffer->data()), kStatusRefused);
  EXPECT_EQ(rig.machine.trace().Entries().size(), scanned);
}

// Each entry must come back as kStatusRefused. The table mixes writes, unit control and two blocks
// whose opcode alone looks like a read.
const SentCommand kWritingCommands[] = {
    {"FlashWrite", [](TAtapi& a, std::uint8_t* b) { return a.FlashWrite(b, 5, 0, 256, 0); }},
    {"Trigger", [](TAtapi& a, std::uint8_t* b) { return a.FlashWrite(b, 4, 0xE2, 128, 0); }},
    {"WriteMemory", [](TAtapi& a, std::uint8_t* b) { return a.WriteMemory(b, 1, 0x1000, 128); }},
    {"StopUnit", [](TAtapi& a, std::uint8_t*) { return a.StopUnit(); }},
    {"EjectMedium", [](TAtapi& a, std::uint8_t*) { return a.EjectMedium(); }},
    {"StopPlayScan", [](TAtapi& a, std::uint8_t*) { return a.StopPlayScan(); }},
    // A reading command block sent the other way.
    {"InquiryOut",
     [](TAtapi& a, std::uint8_t* b) {
       // Opcode 12h is INQUIRY, but it is sent with kDirOut. The gate must compare the direction
       // as well as the block.
       return a.SendCommand({0x12, 0, 0, 0, 0x32, 0, 0, 0, 0, 0, 0, 0}, b, 50, kDirOut);
     }},
    // The firmware read's page and sub-command without the vendor signature.
    {"UnsignedVendorRead",
     [](TAtapi& a, std::uint8_t* b) {
       // Opcode 5Ah is MODE SENSE(10). Only the bytes beyond the page and sub-command differ from
       // a table entry, so matching must look past those fields.
       return a.SendCommand({0x5A, 0, 0x33, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 0}, b, 16, kDirIn);
     }},
};

INSTANTIATE_TEST_SUITE_P(Writes, GateRefuses,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::ValuesIn(kWritingCommands)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, SentCommand>>& param) {
                           // Produces names such as "PassThrough_FlashWrite" and
                           // "Aspi_EjectMedium".
                           return std::string(std::get<0>(param.param) ? "PassThrough_" : "Aspi_") +
                                  std::get<1>(param.param).name;
                         });

// Covers only the pass-through transport. The final count ties the calls to the table: a new table
// entry without a call here makes the count differ.
TEST(ReadOnlyGate, LetsEveryReadOfTheTableThrough) {
  GatedDrive rig;
  auto buffer = std::make_unique<DataBuffer<kBankSize>>();
  TAtapi& a = *rig.atapi;
  a.TestUnitReady();
  a.Inquiry(buffer->data());
  a.RequestSense(buffer->data());
  a.ModeSenseCapabilities(buffer->data());
  a.GetEventStatus(buffer->data(), 0x10, 8);
  a.ReadMemoryA(buffer->data(), 1, 0xE000);
  a.ReadMemoryB(buffer->data(), 1, 0xE000);
  a.ReadConfigBlock(buffer->data());
  a.ReadFirmwareArea(buffer->data(), 0xFFFE);
  EXPECT_FALSE(rig.gate.Refused());
  EXPECT_EQ(a.RefusedCommands(), 0u);
  // The scan's INQUIRY and the nine above.
  EXPECT_EQ(rig.machine.trace().Entries().size(), 1u + kReadOnlyCommands.size());
}

// ---------------------------------------------------------------------------------------------
// The report and the exit code.

struct CheckRun {
  // Holds -1 until Run stores RunCheck's result.
  int code = -1;
  std::string report;
  // Points into the rig's machine, so a CheckRun must not outlive the CheckRig that made it.
  const sim::Trace* trace = nullptr;
};

class CheckRig {
 public:
  explicit CheckRig(bool nt = true) : sim(nt) {}
  test::SimForm sim;  // the machine and the slots; its window is not used

  // Calls RunCheck directly with the rig's platform and image slots, without the console or
  // transcript that RunSimProgramTo uses.
  CheckRun Run() {
    std::ostringstream report;
    CheckRun run;
    run.code = RunCheck(sim.machine.platform(), sim.image_slots, report);
    run.report = report.str();
    run.trace = &sim.machine.trace();
    return run;
  }
};

bool Has(const std::string& report, const std::string& text) {
  return report.find(text) != std::string::npos;
}

// The default drive carries revision 1.00 against the slot's 1.10. The second drive has another
// vendor and family Q1. One fitting drive out of two is enough for kCheckFits.
TEST(RunCheck, DemoDriveFitsAndTheOtherMakersDriveIsNamed) {
  CheckRig rig;
  rig.sim.AddDrive();
  rig.sim.AddDrive(DriveWith("OTHERCO ", "DVD-ROM 16X     ", "2.10", {'Q', '1'}));
  const CheckRun run = rig.Run();
  EXPECT_EQ(run.code, kCheckFits) << run.report;
  EXPECT_TRUE(Has(run.report, "Carried firmware: \"OMRA    DRV-0001P       1.10\" (slot 1)\n"));
  EXPECT_TRUE(Has(run.report, "Drives found: 2\n"));
  EXPECT_TRUE(Has(run.report, "fits: an update would change revision \"1.00\" -> \"1.10\"\n"))
      << run.report;
  EXPECT_TRUE(Has(run.report, "not for this firmware: its vendor and product are not"));
  EXPECT_TRUE(Has(run.report, "Result: the carried firmware fits 1 of 2 drives.\n"));
}

// A drive already on the carried revision still counts as a fit, and the report notes the rewrite.
TEST(RunCheck, SameRevisionStillFitsAndSaysSo) {
  CheckRig rig;
  rig.sim.AddDrive(DriveWith("OMRA    ", "DRV-0001P       ", "1.10"));
  const CheckRun run = rig.Run();
  EXPECT_EQ(run.code, kCheckFits) << run.report;
  EXPECT_TRUE(Has(run.report, "would write revision \"1.10\" again")) << run.report;
}

// With no drive at all the result is kCheckNoFit, not kCheckFailed.
TEST(RunCheck, NoDriveEndsWithOne) {
  CheckRig rig;
  const CheckRun run = rig.Run();
  EXPECT_EQ(run.code, kCheckNoFit);
  EXPECT_TRUE(Has(run.report, "Drives found: 0\n"));
  EXPECT_TRUE(Has(run.report, "Result: no optical drive was found; nothing to update.\n"));
}

// A drive the check refuses, with the reason it gives and the line the update would print.
struct RefusalCase {
  const char* name;
  std::function<void(test::SimForm&)> arrange;
  const char* reason;
};

class CheckRefuses : public ::testing::TestWithParam<RefusalCase> {};

// Every case adds exactly one drive, which is why the Result line reads "none of the 1 drive".
TEST_P(CheckRefuses, WithTheReasonOfTheFailingStep) {
  CheckRig rig;
  GetParam().arrange(rig.sim);
  const CheckRun run = rig.Run();
  EXPECT_EQ(run.code, kCheckNoFit) << run.report;
  EXPECT_TRUE(Has(run.report, GetParam().reason)) << run.report;
  EXPECT_TRUE(Has(run.report, "Result: the carried firmware fits none of the 1 drive.\n"))
      << run.report;
}

// Only product, family and design marker vary. The vendor "OMRA" and revision "1.10" are the same
// for every image.
ByteVector ImageFor(std::string_view product, std::array<std::uint8_t, 2> family,
                    bool design = false) {
  return MakeImage("OMRA", product, "1.10", family, design);
}

const RefusalCase kRefusals[] = {
    {"ModelNotOnTheSupportedList",
     [](test::SimForm& s) {
       // Image and drive agree on vendor, product and family W0. The refusal therefore comes from
       // the supported-model list alone.
       s.SetSlots(ImageFor("DRV-0009P", {'W', '0'}));
       s.AddDrive(DriveWith("OMRA    ", "DRV-0009P       ", "1.00"));
     },
     "its model is not on the list of supported drives of family W0 (\"Err: Cannot update this "
     "device use this update file!!\")"},
    {"FamilyCodeDiffers",
     [](test::SimForm& s) {
       // The default slots are kept, so only the drive's family W1 differs from the firmware's W0.
       s.AddDrive(DriveWith("OMRA    ", "DRV-0001P       ", "1.00", {'W', '1'}));
     },
     "not for this firmware: its family code \"W1\" is not the firmware's \"W0\""},
    {"DesignMarkerDisagrees",
     [](test::SimForm& s) {
       // Only the image has the design marker set. The drive matches it in every other field.
       s.SetSlots(ImageFor("DRV-0004P", {'W', '0'}, /*design=*/true));
       s.AddDrive(DriveWith("OMRA    ", "DRV-0004P       ", "1.00"));
     },
     "differ in the design marker (\"This firmware doesn't support !!(10)\")"},
    {"Bank1MemoryUnreadable",
     [](test::SimForm& s) {
       // The fault is limited to page 38h, sub-command 11h, the same pair that RegionThatDiffers
       // counts as bank 1's read. Reading bank 1 fails while the earlier steps succeed.
       sim::DriveConfig drive;
       sim::Fault fault = sim::Fault::CheckCondition(0x5A, sim::kSenseInvalidField);
       fault.page = 0x38;
       fault.sub = 0x11;
       drive.faults.push_back(fault);
       s.AddDrive(drive);
     },
     "an update would stop after the first bank (\"Err:The firmware is not support this "
     "device!!(11)\")"},
};

INSTANTIATE_TEST_SUITE_P(Drives, CheckRefuses, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& param) {
                           return std::string(param.param.name);
                         });

// The drive's configured region in bank 1 does not match the image. The check must report that it
// would rewrite it, without writing anything.
TEST(RunCheck, RegionThatDiffersIsReportedAndLeftAlone) {
  CheckRig rig;
  sim::DriveConfig drive;
  drive.SetConfigRegion(1, 0x1000, 300);
  rig.sim.AddDrive(drive);
  const CheckRun run = rig.Run();
  EXPECT_EQ(run.code, kCheckFits) << run.report;
  EXPECT_TRUE(Has(run.report,
                  "region: bank 1, 300 bytes at 1000h differ from the image; would be rewritten"))
      << run.report;
  // Exactly two reads of 38h/11h: one for the region comparison and one for bank 1. A memory write
  // would show up as 38h/A2h.
  EXPECT_EQ(run.trace->WithVendor(0x38, 0xA2).size(), 0u);  // no memory write
  EXPECT_EQ(run.trace->WithVendor(0x38, 0x11).size(), 2u);  // the comparison, bank 1's read
}

// The region covers bank 0's first 64 bytes, and the drive's memory is set to the demo image's
// plain bytes at that spot. The report must say they already match.
TEST(RunCheck, RegionThatMatchesIsLeftAsItIs) {
  CheckRig rig;
  sim::DriveConfig drive;
  drive.SetConfigRegion(0, 0x0000, 64);
  // The drive already holds the image's first 64 bytes of bank 0.
  const ByteVector plain = DemoPlainBanks()[0];
  drive.SetMemory(0, 0, ByteVector(plain.begin(), plain.begin() + 64));
  rig.sim.AddDrive(drive);
  const CheckRun run = rig.Run();
  EXPECT_TRUE(Has(run.report, "region: bank 0, 64 bytes at 0000h already hold the image's bytes"))
      << run.report;
}

// Family WM is checked over both transports. The autorun line appears only on the ASPI path, and
// opcode 1Bh (START STOP UNIT) is never sent on either.
TEST(RunCheck, AutorunNoteOnlyOnTheAspiPathForTheLateFamily) {
  for (const bool nt : {true, false}) {
    CheckRig rig(nt);
    rig.sim.SetSlots(ImageFor("DRV-0005P", {'W', 'M'}));
    rig.sim.AddDrive(DriveWith("OMRA    ", "DRV-0005P       ", "1.00", {'W', 'M'}));
    const CheckRun run = rig.Run();
    EXPECT_EQ(run.code, kCheckFits) << run.report;
    EXPECT_EQ(Has(run.report, "autorun: "), !nt) << run.report;
    EXPECT_TRUE(run.trace->WithOpcode(0x1B).empty());
  }
}

// The check could not be carried out: exit 2.
TEST(RunCheck, AnotherCopyRunningSendsNothing) {
  CheckRig rig;
  rig.sim.AddDrive();
  // The instance guard is held under the program's name before RunCheck starts. The check must
  // fail without a single trace entry.
  rig.sim.machine.guard().HoldByOtherProcess(kInstanceGuardName);
  const CheckRun run = rig.Run();
  EXPECT_EQ(run.code, kCheckFailed);
  EXPECT_TRUE(Has(run.report, "another copy of the program is running"));
  EXPECT_TRUE(run.trace->Entries().empty());
}

TEST(RunCheck, MissingAspiLibraryIsAnError) {
  CheckRig rig(/*nt=*/false);
  rig.sim.AddDrive();
  // The ASPI library is marked missing on the non-NT path. The report names WNASPI32.DLL, and the
  // code is kCheckFailed, not kCheckNoFit.
  rig.sim.machine.aspi().SetLibraryState(sim::AspiLibraryState::kMissing);
  const CheckRun run = rig.Run();
  EXPECT_EQ(run.code, kCheckFailed);
  EXPECT_TRUE(Has(run.report, "system: WNASPI32.DLL not found\n")) << run.report;
}

TEST(RunCheck, DriveTheSystemCannotReachIsAnError) {
  CheckRig rig;
  sim::DriveConfig drive;
  // The capabilities request fails in the system, not in the drive.
  drive.faults.push_back(sim::Fault::IoctlError(0x5A, 31));
  // Setting the page restricts the system error to the capabilities request. The drive is then
  // reported as not checked, and the whole run as failed.
  drive.faults.back().page = 0x2A;
  rig.sim.AddDrive(drive);
  const CheckRun run = rig.Run();
  EXPECT_EQ(run.code, kCheckFailed) << run.report;
  EXPECT_TRUE(Has(run.report, "not checked: the system reported an error on this drive"));
}

}  // namespace
}  // namespace omra
