#pragma once
// What --version prints: the program's version, the firmware it carries (so that a bug report
// names both) and the licence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/ofs_image.h"

namespace omra {

// "1.10.0": the version of every program of this build.
const char* ProgramVersion();

// One slot as --version names it: "\"<identity string>\", checksum 0xF050", "empty" for the
// template, "no image" for anything else. Image bytes that are not printable ASCII are shown
// as \xNN.
std::string DescribeSlot(const std::uint8_t* slot);

// "<program> <version>", one line per slot, then the licence line; lines are separated by '\n'
// (the last has none: the command-line parser ends it).
std::string VersionText(std::string_view program, const TImageSlots& slots);

// Whether a Windows command line (the arguments only, as WinMain receives them) asks for the
// version: one of its words is --version.
bool AsksForVersion(std::string_view command_line);
// Whether one of the words of a Windows command line (a word may come quoted) is `wanted`.
bool HasCommandLineWord(std::string_view command_line, std::string_view wanted);
// The words of a Windows command line: separated by blanks, a quoted part ("C:\My Files\x")
// kept whole without its quotes.
std::vector<std::string> CommandLineWords(std::string_view command_line);
// The word after `option` ("--record FILE"); none when the option is not there. `missing` is
// set when the option is there without a word after it.
std::optional<std::string> CommandLineValue(std::string_view command_line,
                                            std::string_view option, bool* missing = nullptr);

}  // namespace omra
