// Whole updates through omraflash-sim: the transcript of a good flash and of failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace omra {
namespace {

// The demo image: banks of A520h and 7960h bytes, checksum F050h.
constexpr char kBank0[] = "command: 5A 00 38 4F 46 A0 05 00 A5 20 00 00";
// The exact command lines that the transcript shows for each step of the demo update. The cases
// match them as whole keys, so changing the demo image or the command layout changes these
// strings.
constexpr char kBank1ReadB[] = "command: 5A 00 38 4F 46 11 E0 00 00 01 00 00";
constexpr char kBank1[] = "command: 5A 00 38 4F 46 A0 05 01 79 60 00 00";
constexpr char kTrigger[] = "command: 5A 00 38 4F 46 A0 04 E2 00 80 F0 50";

// One drive on the given platform. The two ok answers cover the warning box and the restart
// prompt, and the single start action runs one update.
std::string Scenario(const std::string& platform, const std::string& drive) {
  return R"({"name": "update", "platform": ")" + platform + R"(", "drives": [)" + drive +
         R"(], "answers": ["ok", "ok"], "actions": ["start"]})";
}

using Case = e2e::TranscriptCase;

class UpdateTranscript : public ::testing::TestWithParam<Case> {};

TEST_P(UpdateTranscript, HoldsTheExpectedEvents) {
  e2e::ExpectTranscript(GetParam());
}

// On 9x over ASPI, a good update sends bank 0, a bank 1 read, bank 1 and the trigger, then
// completes, verifies and restarts. A drive that never returns times out after the trigger. A
// fault on the sub-0x11 command stops the update before bank 1 is written. An ioctl error or a
// zero transport status during the bank 1 write fails the update before the trigger. Corrupted
// programming completes the flash but fails the verify, so no restart is offered.
INSTANTIATE_TEST_SUITE_P(
    Runs, UpdateTranscript,
    ::testing::Values(
        Case{"AspiFlashesVerifiesAndRestarts",
             Scenario("9x", R"({"aspi": [0, 1, 0], "kind": "cd-rw", "medium": false})"),
             {"box: WARNING: ok", "message: Flashing ..", kBank0, kBank1ReadB, kBank1, kTrigger,
              "message: Flash Complete!!", "message: Firmware Verify ok!!", "box: Warning: ok",
              "restart", "exit: 0"},
             {"message: Err:Flash Fail!!"}},
        Case{"DriveNeverComesBack",
             Scenario("nt", R"({"letter": "D", "never_returns": true})"),
             {"message: Flashing ..", kTrigger,
              "message: Time Out Status:1;Debug:Trigger_SenseCode:2 : 4 : 7;",
              "message: Err:Flash error,time out 120 Sec", "message: Err:Flash Fail!!", "exit: 0"},
             {"message: Flash Complete!!", "restart"}},
        Case{"Bank1MemoryReadFails",
             Scenario("9x", R"({"aspi": [0, 0, 0], "faults": [{"match": "command",
                 "opcode": "0x5A", "page": "0x38", "sub": "0x11", "sense": [5, 36, 0]}]})"),
             {"message: Flashing ..", kBank0, kBank1ReadB,
              "message: Err:The firmware is not support this device!!(11)",
              "message: Err:Flash Fail!!", "exit: 0"},
             {kBank1, kTrigger, "message: Flash Complete!!", "restart"}},
        // The device went away under a bank write: the command failed, whatever its SCSI status.
        Case{"DeviceGoneDuringABankWrite",
             Scenario("nt", R"({"letter": "D", "faults": [{"match": "bank", "bank": 1,
                 "action": "ioctl-error", "error": 1167}]})"),
             {"message: Flashing ..", kBank0, "show_message: The device is not connected.\r\n\n",
              "message: Status:0x0 ; Err:Flash command(M) has problems.",
              "message: Err:Flash Fail!!", "exit: 0"},
             {kTrigger, "message: Flash Complete!!", "restart"}},
        // The transport carried none of bank 1 yet the drive's status was good: a failure, and
        // the trigger is never sent.
        Case{"BankWriteNotCarriedIsAFailure",
             Scenario("nt", R"({"letter": "D", "faults": [{"match": "bank", "bank": 1,
                 "action": "status", "status": 0}]})"),
             {"message: Flashing ..", kBank0, kBank1,
              "message: Status:0x4 ; Err:Flash command(M) has problems.",
              "message: Err:Flash Fail!!", "exit: 0"},
             {kTrigger, "message: Flash Complete!!", "restart"}},
        Case{"ReadBackMismatch",
             Scenario("nt", R"({"letter": "D", "programming_corrupts": true})"),
             {"message: Flashing ..", kTrigger, "message: Flash Complete!!",
              "message: Err:Verify NG !!", "exit: 0"},
             {"message: Firmware Verify ok!!", "restart"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace omra
