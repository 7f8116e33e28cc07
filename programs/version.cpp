/*
 * Builds the text printed for --version and splits Windows command lines into words. VersionText
 * names each firmware slot through DescribeSlot, which reads the slot's header and plain bank 0 to
 * find its identity string and checksum. AsksForVersion, HasCommandLineWord and CommandLineValue
 * each rerun CommandLineWords on the whole line, so no parsed state is kept between calls.
 */
#include "programs/version.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "image/identity.h"
#include "omra_version.h"
#include "platform/terminal_safe.h"

namespace omra {

namespace {

// Compares the slot's first 16 bytes with kTemplateMagic, so the caller must pass at least 16
// readable bytes.
bool HasTemplateMagic(const std::uint8_t* slot) {
  return std::equal(slot, slot + 16, reinterpret_cast<const std::uint8_t*>(kTemplateMagic));
}

}  // namespace

const char* ProgramVersion() {
  return OMRA_VERSION;
}

std::string DescribeSlot(const std::uint8_t* slot) {
  if (slot == nullptr) return "no image";
  // The template test comes before the image test, so a slot that carries the template magic reads
  // as "empty" whatever follows it.
  if (HasTemplateMagic(slot)) return "empty";
  if (!HasImageMagic(slot)) return "no image";
  TImageInfo info;
  LoadImageHeader(slot, info);
  std::array<std::uint8_t, kBankSize> bank0{};
  LoadPlainBank0(slot, info, bank0.data());
  const TImageIdentity identity = ExtractImageIdentity(bank0.data(), bank0.size());
  char checksum[16];
  // Four hex digits after 0x, for example 0xF050; the 16-byte buffer holds that with room to
  // spare.
  std::snprintf(checksum, sizeof checksum, "0x%04X", info.Checksum);
  const std::string name =
      identity.Found ? "\"" + TerminalSafe(identity.IdentityString, HighBytes::kEscaped) + "\""
                     : "no identity";
  return name + ", checksum " + checksum;
}

std::string VersionText(std::string_view program, const TImageSlots& slots) {
  std::string out(program);
  // OMRA_VERSION is joined to the literal at compile time, so no run-time lookup is involved.
  out += " " OMRA_VERSION "\n";
  out += "firmware slot 1: " + DescribeSlot(slots.Slot1) + "\n";
  out += "firmware slot 2: " + DescribeSlot(slots.Slot2) + "\n";
  out += OMRA_LICENSE_TEXT;
  return out;
}

bool AsksForVersion(std::string_view command_line) {
  return HasCommandLineWord(command_line, "--version");
}

bool HasCommandLineWord(std::string_view command_line, std::string_view wanted) {
  const std::vector<std::string> words = CommandLineWords(command_line);
  return std::find(words.begin(), words.end(), wanted) != words.end();
}

std::vector<std::string> CommandLineWords(std::string_view command_line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  // A quote only toggles quoting and is dropped, but it marks a word as started: "" alone gives an
  // empty word, and a"b c"d gives the single word ab cd.
  for (const char c : command_line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

std::optional<std::string> CommandLineValue(std::string_view command_line,
                                            std::string_view option, bool* missing) {
  const std::vector<std::string> words = CommandLineWords(command_line);
  if (missing != nullptr) *missing = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != option) continue;
    // Only the first occurrence of the option counts; a following empty word (written as "") is
    // treated the same as no word at all.
    if (i + 1 < words.size() && !words[i + 1].empty()) return words[i + 1];
    if (missing != nullptr) *missing = true;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace omra
