/*
 * Turns a scenario, a JSON object, into a Scenario: a VirtualMachine with its drives, ASPI layer,
 * drive letters, registry, restart, instance guard and keep-awake state set up, plus the scripted
 * answers and actions and the two firmware slots. Each section is checked strictly: an unknown
 * field, a wrong type or an out-of-range number throws ScenarioError naming the path of the bad
 * value, such as drives[0].memory.writes[2].bank. Sections are applied in the fixed order of
 * LoadScenarioJson, not in their order in the file, so later sections can check against earlier
 * ones. LoadScenario adds reading the file and records the scenario file and any slot files in
 * Scenario::inputs.
 */
#include "sim/scenario.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/operator_action.h"
#include "image/ofs_builder.h"
#include "image/ofs_image.h"
#include "image/transform.h"
#include "platform/file_read.h"

namespace omra::sim {

namespace {

using nlohmann::json;

// Every validation failure ends here as one message "where: what"; it never returns, which lets
// callers skip a return after it.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw ScenarioError(where + ": " + what);
}

// Builds the dotted path of a value: At("", "name") is "name" and At("drives[0]", "letter") is
// "drives[0].letter".
std::string At(const std::string& where, const std::string& field) {
  return where.empty() ? field : where + "." + field;
}

std::string Index(const std::string& where, std::size_t i) {
  return where + "[" + std::to_string(i) + "]";
}

// Any key not in `allowed` fails; an error at the root, whose path is empty, is reported as
// "scenario".
void OnlyFields(const json& object, const std::string& where, std::set<std::string> allowed) {
  if (!object.is_object()) Fail(where.empty() ? "scenario" : where, "must be an object");
  for (const auto& [key, value] : object.items()) {
    if (allowed.count(key) == 0) Fail(At(where, key), "unknown field");
  }
}

// An unsigned number written as a JSON number or as a text ("0xE000", "57344").
std::uint64_t Number(const json& value, const std::string& where, std::uint64_t max) {
  // Accepts a non-negative JSON integer, or a text read by std::stoull with base 0: "57344",
  // "0xE000" as hex and, by that base, "010" as octal 8. Fractional and negative JSON numbers
  // fail.
  std::uint64_t n = 0;
  if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    n = value.get<std::uint64_t>();
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    std::size_t used = 0;
    try {
      n = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    // std::stoull takes a leading minus and wraps the result, so the sign is refused here;
    // trailing characters, as in "12ab" where 2 of 4 are used, and an unparsable text fail too.
    if (text.empty() || used != text.size() || text[0] == '-')
      Fail(where, "not a number: '" + text + "'");
  } else {
    Fail(where, "must be a non-negative number");
  }
  // The range check applies to both forms, after parsing.
  if (n > max)
    Fail(where, std::to_string(n) + " is out of range (at most " + std::to_string(max) + ")");
  return n;
}

bool Bool(const json& value, const std::string& where) {
  if (!value.is_boolean()) Fail(where, "must be true or false");
  return value.get<bool>();
}

std::string Text(const json& value, const std::string& where) {
  if (!value.is_string()) Fail(where, "must be a text");
  return value.get<std::string>();
}

// Bytes as a list of numbers or as a hex text "01 02 FF".
std::vector<std::uint8_t> Bytes(const json& value, const std::string& where) {
  // A list gives one byte per entry, each at most FFh; the text "01 02 FF" or "0102FF" gives the
  // bytes 01 02 FF.
  std::vector<std::uint8_t> out;
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      out.push_back(static_cast<std::uint8_t>(Number(value[i], Index(where, i), 0xFF)));
    }
    return out;
  }
  const std::string text = Text(value, where);
  std::string digits;
  for (char c : text) {
    // Only spaces separate digits; any other character that is not hex, a tab included, fails.
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) Fail(where, "not hex bytes: '" + text + "'");
    digits += c;
  }
  // Each byte needs two digits, so "1 02" fails rather than reading 01 02.
  if (digits.size() % 2 != 0) Fail(where, "odd number of hex digits");
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

template <typename E>
E Choice(const json& value, const std::string& where, const char* what,
         std::initializer_list<std::pair<const char*, E>> choices) {
  // Names are compared exactly, so case matters: "NT" is not "nt".
  const std::string text = Text(value, where);
  for (const auto& [name, e] : choices) {
    if (text == name) return e;
  }
  Fail(where, std::string("unknown ") + what + " '" + text + "'");
}

// Either a list of exactly three entries or an object whose missing fields keep AspiAddress's
// defaults; target and LUN go up to 7, the host adapter up to 255.
AspiAddress Address(const json& value, const std::string& where) {
  if (value.is_array()) {
    if (value.size() != 3) Fail(where, "must be [host adapter, target, lun]");
    return AspiAddress{static_cast<std::uint8_t>(Number(value[0], Index(where, 0), 255)),
                       static_cast<std::uint8_t>(Number(value[1], Index(where, 1), 7)),
                       static_cast<std::uint8_t>(Number(value[2], Index(where, 2), 7))};
  }
  OnlyFields(value, where, {"ha", "target", "lun"});
  AspiAddress a;
  if (value.contains("ha"))
    a.ha = static_cast<std::uint8_t>(Number(value["ha"], At(where, "ha"), 255));
  if (value.contains("target")) {
    a.target = static_cast<std::uint8_t>(Number(value["target"], At(where, "target"), 7));
  }
  if (value.contains("lun"))
    a.lun = static_cast<std::uint8_t>(Number(value["lun"], At(where, "lun"), 7));
  return a;
}

char Letter(const json& value, const std::string& where) {
  std::string text = Text(value, where);
  // "d:" and "D" both give 'D'.
  if (text.size() == 2 && text[1] == ':') text.resize(1);
  if (text.size() != 1 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    Fail(where, "not a drive letter: '" + text + "'");
  }
  return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

// Each of key, ASC and ASCQ must fit in a byte.
Sense SenseTriple(const json& value, const std::string& where) {
  if (!value.is_array() || value.size() != 3) Fail(where, "must be [key, asc, ascq]");
  return Sense{static_cast<std::uint8_t>(Number(value[0], Index(where, 0), 0xFF)),
               static_cast<std::uint8_t>(Number(value[1], Index(where, 1), 0xFF)),
               static_cast<std::uint8_t>(Number(value[2], Index(where, 2), 0xFF))};
}

Fault ParseFault(const json& value, const std::string& where) {
  OnlyFields(value, where,
             {"match", "opcode", "page", "sub", "bank", "occurrence", "action", "status", "sense",
              "error"});
  Fault f;
  // Without "match" the fault matches commands by opcode, which is then required.
  if (value.contains("match")) {
    f.target = Choice<FaultTarget>(value["match"], At(where, "match"), "match",
                                   {{"command", FaultTarget::kCommand},
                                    {"trigger", FaultTarget::kTrigger},
                                    {"bank", FaultTarget::kBank}});
  }
  if (f.target == FaultTarget::kCommand) {
    if (!value.contains("opcode")) Fail(At(where, "opcode"), "missing");
    f.opcode = static_cast<std::uint8_t>(Number(value["opcode"], At(where, "opcode"), 0xFF));
  } else {
    // Trigger and bank faults take opcode 5Ah.
    f.opcode = 0x5A;
  }
  if (value.contains("page"))
    f.page = static_cast<std::uint8_t>(Number(value["page"], At(where, "page"), 0xFF));
  if (value.contains("sub"))
    f.sub = static_cast<std::uint8_t>(Number(value["sub"], At(where, "sub"), 0xFF));
  if (value.contains("bank")) {
    // A bank number narrows only bank faults; without it a bank fault matches every bank.
    if (f.target != FaultTarget::kBank) Fail(At(where, "bank"), "only with \"match\": \"bank\"");
    f.bank = static_cast<std::uint8_t>(Number(value["bank"], At(where, "bank"), 7));
  }
  if (value.contains("occurrence")) {
    const json& o = value["occurrence"];
    // "every" maps to occurrence 0, which fires on each match; a number must be 1 or more, so 0
    // cannot be written directly.
    if (o.is_string() && o.get<std::string>() == "every") {
      f.occurrence = 0;
    } else {
      f.occurrence = static_cast<int>(Number(o, At(where, "occurrence"), 1000000));
      if (f.occurrence == 0) Fail(At(where, "occurrence"), "counts from 1 (or \"every\")");
    }
  }
  // Each action sets its own status and sense defaults first; explicit "status" and "sense" are
  // applied after the action, so "ioctl-error" with "status": 2 reports status 02h instead of its
  // default 00h.
  std::string action = "check";
  if (value.contains("action")) action = Text(value["action"], At(where, "action"));
  if (action == "check") {
    f.action = FaultAction::kStatus;
    f.status = kScsiCheckCondition;
    // The default sense of a Fault is not used for a check action: the scenario must name the
    // triple.
    if (!value.contains("sense")) Fail(At(where, "sense"), "missing (a CHECK CONDITION needs it)");
  } else if (action == "status") {
    f.action = FaultAction::kStatus;
    if (!value.contains("status")) Fail(At(where, "status"), "missing");
  } else if (action == "never") {
    f.action = FaultAction::kNeverCompletes;
  } else if (action == "ioctl-error") {
    f.action = FaultAction::kIoctlError;
    f.status = kScsiGood;
    f.sense = kSenseNone;
    if (!value.contains("error")) Fail(At(where, "error"), "missing");
    f.error_code =
        static_cast<std::uint32_t>(Number(value["error"], At(where, "error"), 0xFFFFFFFF));
  } else {
    Fail(At(where, "action"), "unknown action '" + action + "'");
  }
  if (value.contains("status")) {
    f.status = static_cast<std::uint8_t>(Number(value["status"], At(where, "status"), 0xFF));
  }
  if (value.contains("sense")) f.sense = SenseTriple(value["sense"], At(where, "sense"));
  return f;
}

// "Enum\SCSI\" + vendor and product with underscores for spaces + the revision's first letter.
std::string AutorunKeyPath(const VirtualDrive& drive) {
  // Spaces become underscores after joining: vendor "OMRA    ", product "DRV-0001P       " and
  // revision "1.00" give Enum\SCSI\OMRA____DRV-0001P_______1.
  const DriveIdentity id = drive.Identity();
  std::string name = id.vendor + id.product + id.revision.substr(0, 1);
  for (auto& c : name) {
    if (c == ' ') c = '_';
  }
  return "Enum\\SCSI\\" + name;
}

void ConfigBlock(const json& value, const std::string& where, DriveConfig& c) {
  const std::string mode = Text(value, where);
  // "none" empties the block, which then has no marker and reads as zeros; "unsupported" keeps the
  // block but makes its read fail.
  if (mode == "none") {
    c.config_block.clear();
  } else if (mode == "unsupported") {
    c.config_block_supported = false;
  } else {
    Fail(where, "unknown value '" + mode + "' (\"none\" or \"unsupported\")");
  }
}

void ConfigRegion(const json& r, const std::string& w, DriveConfig& c) {
  OnlyFields(r, w, {"bank", "start", "length"});
  // All three fields are required; SetConfigRegion then replaces the whole block.
  for (const char* field : {"bank", "start", "length"}) {
    if (!r.contains(field)) Fail(At(w, field), "missing");
  }
  // The bank is written as the drive would declare it; 8 and above are kept to test refusal.
  c.SetConfigRegion(static_cast<std::uint8_t>(Number(r["bank"], At(w, "bank"), 0xFF)),
                    static_cast<std::uint16_t>(Number(r["start"], At(w, "start"), 0xFFFF)),
                    static_cast<std::uint16_t>(Number(r["length"], At(w, "length"), 0xFFFF)));
}

void Memory(const json& m, const std::string& w, DriveConfig& c) {
  OnlyFields(m, w, {"fill", "writes"});
  // The fill runs before the writes, so the writes land on the filled banks.
  if (m.contains("fill"))
    c.FillDriveMemory(static_cast<std::uint8_t>(Number(m["fill"], At(w, "fill"), 0xFF)));
  if (!m.contains("writes")) return;
  const json& writes = m["writes"];
  if (!writes.is_array()) Fail(At(w, "writes"), "must be a list");
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const std::string ww = Index(At(w, "writes"), i);
    const json& wr = writes[i];
    OnlyFields(wr, ww, {"bank", "address", "bytes", "fill", "length"});
    if (!wr.contains("bank")) Fail(At(ww, "bank"), "missing");
    if (!wr.contains("address")) Fail(At(ww, "address"), "missing");
    const auto bank = static_cast<std::uint8_t>(Number(wr["bank"], At(ww, "bank"), 7));
    const auto address =
        static_cast<std::uint16_t>(Number(wr["address"], At(ww, "address"), 0xFFFF));
    std::vector<std::uint8_t> bytes;
    // "bytes" is used when present, even beside "fill" and "length"; otherwise both of those are
    // needed, the length at most 64 KiB.
    if (wr.contains("bytes")) {
      bytes = Bytes(wr["bytes"], At(ww, "bytes"));
    } else if (wr.contains("fill") && wr.contains("length")) {
      bytes.assign(Number(wr["length"], At(ww, "length"), kDriveBankSize),
                   static_cast<std::uint8_t>(Number(wr["fill"], At(ww, "fill"), 0xFF)));
    } else {
      Fail(ww, "needs \"bytes\", or \"fill\" with \"length\"");
    }
    // Where SetMemory would clip, a write past the bank end is refused here: 16 bytes at 0xFFF8
    // fail.
    if (address + bytes.size() > kDriveBankSize) Fail(ww, "reaches past the end of the bank");
    c.SetMemory(bank, address, bytes);
  }
}

void FirmwareMarkers(const json& list, const std::string& w, DriveConfig& c) {
  if (!list.is_array()) Fail(w, "must be a list");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string mw = Index(w, i);
    OnlyFields(list[i], mw, {"marker", "offset"});
    if (!list[i].contains("marker")) Fail(At(mw, "marker"), "missing");
    const auto marker = Choice<FirmwareMarker>(
        list[i]["marker"], At(mw, "marker"), "marker",
        {{"odd", FirmwareMarker::kOdd}, {"design", FirmwareMarker::kDesign}});
    // The offset is capped at the area size less the marker's size, so PlaceFirmwareMarker never
    // skips a marker parsed here; without an offset the marker goes at 0.
    const std::size_t size = FirmwareMarkerBytes(marker).size();
    std::size_t offset = 0;
    if (list[i].contains("offset")) {
      offset = Number(list[i]["offset"], At(mw, "offset"), kFirmwareAreaSize - size);
    }
    c.PlaceFirmwareMarker(marker, offset);
  }
}

void Faults(const json& list, const std::string& w, DriveConfig& c) {
  if (!list.is_array()) Fail(w, "must be a list");
  for (std::size_t i = 0; i < list.size(); ++i)
    c.faults.push_back(ParseFault(list[i], Index(w, i)));
}

// The fields of a drive that describe the drive itself, applied in this order when present.
// `drive` is the whole drive object (a field's default may depend on another).
using DriveFieldParser = void (*)(const json& value, const std::string& where, const json& drive,
                                  DriveConfig& c);
// One drive field: its JSON name and the function that applies it to the config being built.
struct DriveField {
  const char* name;
  DriveFieldParser apply;
};

// Built from a pointer to member, so one template serves every flag; Milliseconds and FieldText
// below do the same for 32-bit times and texts.
template <bool DriveConfig::*kMember>
void Flag(const json& v, const std::string& w, const json&, DriveConfig& c) {
  c.*kMember = Bool(v, w);
}

template <std::uint32_t DriveConfig::*kMember>
void Milliseconds(const json& v, const std::string& w, const json&, DriveConfig& c) {
  c.*kMember = static_cast<std::uint32_t>(Number(v, w, 0xFFFFFFFF));
}

template <std::string DriveConfig::*kMember, std::size_t kMax>
void FieldText(const json& v, const std::string& w, const json&, DriveConfig& c) {
  std::string text = Text(v, w);
  // Only the length is checked; shorter texts are stored as given.
  if (text.size() > kMax) Fail(w, "longer than " + std::to_string(kMax) + " characters");
  c.*kMember = std::move(text);
}

// A parser that needs neither the whole drive object nor anything but the value.
template <void (*kParse)(const json&, const std::string&, DriveConfig&)>
void Part(const json& v, const std::string& w, const json&, DriveConfig& c) {
  // Adapts a three-argument parser to DriveFieldParser by dropping the whole-drive argument.
  kParse(v, w, c);
}

void Family(const json& v, const std::string& w, DriveConfig& c) {
  const std::string family = Text(v, w);
  if (family.size() != 2) Fail(w, "must be two characters");
  c.family = {family[0], family[1]};
}

void Kind(const json& v, const std::string& w, const json& drive, DriveConfig& c) {
  // Whether "family" was given is read from the JSON, not from the config, so the B0 default never
  // overwrites an explicit family.
  c.kind = Choice<DriveKind>(v, w, "kind",
                             {{"cd-rw", DriveKind::kCdRw},
                              {"dvd-rom", DriveKind::kDvdRom},
                              {"combo-a", DriveKind::kComboA},
                              {"combo-b", DriveKind::kComboB},
                              {"dvd-writer", DriveKind::kDvdWriter}});
  // A combo drive of the second kind is known by its family letter B.
  if (c.kind == DriveKind::kComboB && !drive.contains("family")) c.family = {'B', '0'};
}

void Dialect(const json& v, const std::string& w, DriveConfig& c) {
  c.dialect = Choice<MemoryDialect>(
      v, w, "dialect",
      {{"a", MemoryDialect::kA}, {"b", MemoryDialect::kB}, {"both", MemoryDialect::kBoth}});
}

// The order of this table is the order of application and also the list of allowed names;
// "config_block" comes before "config_region", so "none" followed by a region still ends with the
// region's block.
constexpr DriveField kDriveFields[] = {
    {"vendor", FieldText<&DriveConfig::vendor, 8>},
    {"product", FieldText<&DriveConfig::product, 16>},
    {"revision", FieldText<&DriveConfig::revision, 4>},
    {"family", Part<Family>},
    {"serial", FieldText<&DriveConfig::serial, 16>},
    {"kind", Kind},
    {"dialect", Part<Dialect>},
    {"medium", Flag<&DriveConfig::medium_present>},
    {"tray_open", Flag<&DriveConfig::tray_open>},
    {"config_block", Part<ConfigBlock>},
    {"config_region", Part<ConfigRegion>},
    {"memory", Part<Memory>},
    {"firmware_markers", Part<FirmwareMarkers>},
    {"programming_ms", Milliseconds<&DriveConfig::programming_ms>},
    {"never_returns", Flag<&DriveConfig::never_returns>},
    {"tray_open_after_ms", Milliseconds<&DriveConfig::tray_open_after_ms>},
    {"unit_attention_after_programming", Flag<&DriveConfig::unit_attention_after_programming>},
    {"programming_corrupts", Flag<&DriveConfig::programming_corrupts>},
    {"check_trigger_checksum", Flag<&DriveConfig::check_trigger_checksum>},
    {"reject_mode4_trigger", Flag<&DriveConfig::reject_mode4_trigger>},
    {"require_alt_selector", Flag<&DriveConfig::require_alt_selector>},
    {"faults", Part<Faults>},
};

// Where the drive is attached and what the machine keeps about it beside the drive.
constexpr const char* kDrivePlacementFields[] = {"letter", "aspi", "open_fails", "in_use",
                                                 "autorun"};

void ParseDrive(const json& value, const std::string& where, VirtualMachine& machine) {
  // The allowed names are the placement fields plus every name in kDriveFields.
  std::set<std::string> allowed(std::begin(kDrivePlacementFields), std::end(kDrivePlacementFields));
  for (const DriveField& field : kDriveFields) allowed.insert(field.name);
  OnlyFields(value, where, std::move(allowed));
  const bool has_letter = value.contains("letter");
  const bool has_aspi = value.contains("aspi");
  // A drive needs exactly one place: a drive letter or an ASPI address.
  if (has_letter == has_aspi) Fail(where, "needs exactly one of \"letter\" and \"aspi\"");

  DriveConfig c;
  // The whole config is built before the drive is added, so the drive is created once with its
  // final settings.
  for (const DriveField& field : kDriveFields) {
    if (value.contains(field.name)) {
      field.apply(value[field.name], At(where, field.name), value, c);
    }
  }

  VirtualDrive* drive = nullptr;
  if (has_letter) {
    const char letter = Letter(value["letter"], At(where, "letter"));
    // Checked against drives added earlier in the same list.
    if (machine.DriveAtLetter(letter) != nullptr) Fail(At(where, "letter"), "letter used twice");
    drive = &machine.AddDriveAtLetter(letter, std::move(c));
    if (value.contains("open_fails") && Bool(value["open_fails"], At(where, "open_fails"))) {
      machine.nt().SetOpenFails(letter);
    }
    if (value.contains("in_use") && Bool(value["in_use"], At(where, "in_use"))) {
      machine.nt().SetHeldElsewhere(letter);
    }
  } else {
    // open_fails and in_use are only accepted with a drive letter.
    if (value.contains("open_fails")) Fail(At(where, "open_fails"), "only for drive letters");
    if (value.contains("in_use")) Fail(At(where, "in_use"), "only for drive letters");
    const AspiAddress a = Address(value["aspi"], At(where, "aspi"));
    // An address counts as used when AspiDeviceType returns a value for it, so a drive placed
    // earlier or another ASPI device makes it fail.
    if (machine.AspiDeviceType(a)) Fail(At(where, "aspi"), "address used twice");
    drive = &machine.AddDriveAtAspi(a, std::move(c));
  }

  // Written after the drive exists because the key comes from the identity the drive reports; the
  // instance defaults to 0000 and RevisionLevel to the drive's revision.
  if (value.contains("autorun")) {
    const std::string w = At(where, "autorun");
    const json& a = value["autorun"];
    OnlyFields(a, w, {"instance", "value", "revision_level"});
    const std::string key =
        AutorunKeyPath(*drive) + "\\" +
        (a.contains("instance") ? Text(a["instance"], At(w, "instance")) : "0000");
    const std::string revision = a.contains("revision_level")
                                     ? Text(a["revision_level"], At(w, "revision_level"))
                                     : drive->Identity().revision;
    // RevisionLevel is written whenever "autorun" is present; AutoInsertNotification only when
    // "value" is given, as one byte.
    machine.registry().SetString(key, "RevisionLevel", revision);
    if (a.contains("value")) {
      machine.registry().SetBinary(
          key, "AutoInsertNotification",
          {static_cast<std::uint8_t>(Number(a["value"], At(w, "value"), 0xFF))});
    }
  }
}

void ParseRegistry(const json& list, const std::string& where, VirtualRegistry& registry) {
  if (!list.is_array()) Fail(where, "must be a list");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string w = Index(where, i);
    OnlyFields(list[i], w, {"key", "values", "open_fails"});
    if (!list[i].contains("key")) Fail(At(w, "key"), "missing");
    const std::string key = Text(list[i]["key"], At(w, "key"));
    // The key is added even with no values, so a key can exist empty.
    registry.AddKey(key);
    if (list[i].contains("open_fails") && Bool(list[i]["open_fails"], At(w, "open_fails"))) {
      registry.SetOpenFails(key);
    }
    if (!list[i].contains("values")) continue;
    const json& values = list[i]["values"];
    if (!values.is_object()) Fail(At(w, "values"), "must be an object");
    for (const auto& [name, v] : values.items()) {
      const std::string vw = At(At(w, "values"), name);
      // A value's type follows its form: a text is stored as a string, {"binary": ...} as bytes
      // parsed like Bytes, {"dword": ...} as a 32-bit number; an object with any other or extra
      // key fails.
      if (v.is_string()) {
        registry.SetString(key, name, v.get<std::string>());
      } else if (v.is_object() && v.size() == 1 && v.contains("binary")) {
        registry.SetBinary(key, name, Bytes(v["binary"], At(vw, "binary")));
      } else if (v.is_object() && v.size() == 1 && v.contains("dword")) {
        registry.SetDword(
            key, name, static_cast<std::uint32_t>(Number(v["dword"], At(vw, "dword"), 0xFFFFFFFF)));
      } else {
        Fail(vw, "must be a text, {\"binary\": ...} or {\"dword\": ...}");
      }
    }
  }
}

std::vector<std::string> TextList(const json& value, const std::string& where,
                                  const std::set<std::string>* allowed) {
  if (!value.is_array()) Fail(where, "must be a list of texts");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::string text = Text(value[i], Index(where, i));
    // A null `allowed` accepts any text.
    if (allowed != nullptr && allowed->count(text) == 0) {
      Fail(Index(where, i), "unknown answer '" + text + "'");
    }
    out.push_back(std::move(text));
  }
  return out;
}

std::filesystem::path SlotPath(const std::string& file, const std::string& base_dir) {
  std::filesystem::path path(file);
  // A relative path is taken from the scenario file's directory; an absolute path, or an empty
  // base, leaves it as given, so it is then opened relative to the working directory.
  if (path.is_relative() && !base_dir.empty()) path = std::filesystem::path(base_dir) / path;
  return path;
}

std::vector<std::uint8_t> ReadSlot(const std::filesystem::path& path, const std::string& where) {
  // The program reads a slot as a whole image; anything shorter would be read past its end.
  // Looked at before it is read: a device or a FIFO is never read, a large file never in full.
  BoundedRead read = ReadBoundedFile(path, kImageSize);
  // A file too large to read and one of any other size both fail with their size; read.size gives
  // that size when the bytes were not read.
  if (read.too_large || (read.ok && read.bytes.size() != kImageSize)) {
    const std::uint64_t size = read.ok ? read.bytes.size() : read.size;
    Fail(where, "'" + path.string() + "' holds " + std::to_string(size) +
                    " bytes, an image slot holds " + std::to_string(kImageSize));
  }
  // Other read failures report the reason given by ReadBoundedFile.
  if (!read.ok) Fail(where, "cannot read '" + path.string() + "': " + read.reason);
  return std::move(read.bytes);
}

// An image described in the scenario: identity, bank lengths, design marker, scrambled or not.
std::vector<std::uint8_t> BuildSlot(const json& value, const std::string& where) {
  // Missing fields take defaults: vendor OMRA, product DRV-0001P, revision 1.10 and family W0.
  OnlyFields(value, where,
             {"vendor", "product", "revision", "family", "bank_lengths", "design_marker",
              "scramble", "checksum"});
  const std::string vendor =
      value.contains("vendor") ? Text(value["vendor"], At(where, "vendor")) : "OMRA";
  const std::string product =
      value.contains("product") ? Text(value["product"], At(where, "product")) : "DRV-0001P";
  const std::string revision =
      value.contains("revision") ? Text(value["revision"], At(where, "revision")) : "1.10";
  std::string family = "W0";
  if (value.contains("family")) {
    family = Text(value["family"], At(where, "family"));
    if (family.size() != 2) Fail(At(where, "family"), "must be two characters");
  }
  // One bank of 0x1000 bytes unless bank_lengths says otherwise.
  std::vector<std::size_t> lengths = {0x1000};
  if (value.contains("bank_lengths")) {
    const json& list = value["bank_lengths"];
    if (!list.is_array() || list.empty() || list.size() > kBankSlots) {
      Fail(At(where, "bank_lengths"), "must list 1 to 8 lengths");
    }
    lengths.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Each length is capped at kMaxBankLength.
      lengths.push_back(Number(list[i], Index(At(where, "bank_lengths"), i), kMaxBankLength));
    }
  }
  const bool design =
      value.contains("design_marker") && Bool(value["design_marker"], At(where, "design_marker"));
  // Scrambled unless "scramble" is given as false.
  const bool scramble =
      !value.contains("scramble") || Bool(value["scramble"], At(where, "scramble"));
  std::optional<std::uint16_t> checksum;
  if (value.contains("checksum")) {
    checksum = static_cast<std::uint16_t>(Number(value["checksum"], At(where, "checksum"), 0xFFFF));
  }

  const auto block = MakeIdentityBlock(
      vendor, product, revision,
      {static_cast<std::uint8_t>(family[0]), static_cast<std::uint8_t>(family[1])});
  std::vector<ByteVector> banks;
  // A zero length asks MakePlainBank0 for 0x1000 bytes; any result whose size differs from the
  // given length, zero included, fails with the size bank 0 came out at.
  ByteVector bank0 = MakePlainBank0(block, design, lengths[0] == 0 ? 0x1000 : lengths[0]);
  if (bank0.size() != lengths[0]) {
    Fail(Index(At(where, "bank_lengths"), 0),
         "bank 0 needs at least " + std::to_string(bank0.size()) + " bytes for the identity" +
             std::string(design ? " and the design marker" : ""));
  }
  banks.push_back(std::move(bank0));
  for (std::size_t b = 1; b < lengths.size(); ++b) {
    ByteVector bank(lengths[b]);
    // Filler from a simple formula: bank 1 begins 00 04 08 (7, 38 and 69 shifted right by 3),
    // before byte 0 is replaced.
    for (std::size_t i = 0; i < bank.size(); ++i)
      bank[i] = static_cast<std::uint8_t>((i * 31 + b * 7) >> 3);
    if (!bank.empty()) bank[0] = kTransformStartOffset;  // scrambled banks must begin with it
    banks.push_back(std::move(bank));
  }
  std::string error;
  // An empty image means BuildOfsImage failed and filled `error`.
  ByteVector image = BuildOfsImage(banks, scramble, checksum, &error);
  if (image.empty()) Fail(where, "cannot build the image: " + error);
  return image;
}

std::vector<std::uint8_t> Slot(const json& value, const std::string& base_dir,
                               const std::string& where, int number, Scenario& s) {
  // An object describes an image to build; a text names an image file, which is listed among the
  // inputs before it is read.
  if (value.is_object()) return BuildSlot(value, where);
  const std::filesystem::path path = SlotPath(Text(value, where), base_dir);
  s.inputs.push_back({path.string(), "the image of slot " + std::to_string(number)});
  return ReadSlot(path, where);
}

// A drive placed for the other platform would load and never be found.
void CheckDrivePlacement(const json& drive, const std::string& where, bool nt) {
  // Only objects can carry placement fields.
  if (!drive.is_object()) return;
  if (nt && drive.contains("aspi")) {
    Fail(At(where, "aspi"),
         "an ASPI address places a drive on Windows 95/98/Me, but the platform is \"nt\" (use "
         "\"letter\")");
  }
  if (!nt && drive.contains("letter")) {
    Fail(At(where, "letter"),
         "a drive letter places a drive on the NT family, but the platform is \"9x\" (use "
         "\"aspi\")");
  }
}

}  // namespace

// `base_dir` resolves relative slot paths.
Scenario LoadScenarioJson(const json& root, const std::string& base_dir) {
  OnlyFields(
      root, "",
      {"name", "description", "platform", "system_directory", "aspi", "drives", "aspi_devices",
       "letters", "registry", "restart", "instance_guard", "keep_awake", "answers", "actions",
       "slots"});
  Scenario s;
  s.name = root.contains("name") ? Text(root["name"], "name") : "scenario";
  // Without "platform" the machine is of the NT family.
  bool nt = true;
  if (root.contains("platform")) {
    nt = Choice<bool>(root["platform"], "platform", "platform", {{"nt", true}, {"9x", false}});
  }
  // The machine exists before any section is read, since each section below writes into it.
  s.machine = std::make_unique<VirtualMachine>(nt);
  VirtualMachine& m = *s.machine;
  if (root.contains("system_directory")) {
    m.system().SetSystemDirectory(Text(root["system_directory"], "system_directory"));
  }
  if (root.contains("aspi")) {
    const json& a = root["aspi"];
    OnlyFields(a, "aspi",
               {"library", "missing_entry_points", "completion", "delay_ms", "host_adapters",
                "event_creation_fails", "wait_fails"});
    if (a.contains("library")) {
      m.aspi().SetLibraryState(Choice<AspiLibraryState>(
          a["library"], "aspi.library", "library state",
          {{"present", AspiLibraryState::kPresent}, {"missing", AspiLibraryState::kMissing}}));
    }
    if (a.contains("missing_entry_points")) {
      // Only these two entry points can be removed.
      const std::set<std::string> names = {"GetASPI32SupportInfo", "SendASPI32Command"};
      for (const auto& name :
           TextList(a["missing_entry_points"], "aspi.missing_entry_points", nullptr)) {
        if (names.count(name) == 0)
          Fail("aspi.missing_entry_points", "unknown entry point '" + name + "'");
        m.aspi().RemoveEntryPoint(name);
      }
    }
    // When "aspi" is present the completion mode and delay are set together, immediate with 0 ms
    // unless given.
    AspiCompletion completion = AspiCompletion::kImmediate;
    if (a.contains("completion")) {
      completion = Choice<AspiCompletion>(
          a["completion"], "aspi.completion", "completion",
          {{"immediate", AspiCompletion::kImmediate}, {"delayed", AspiCompletion::kDelayed}});
    }
    std::uint32_t delay = 0;
    if (a.contains("delay_ms"))
      delay = static_cast<std::uint32_t>(Number(a["delay_ms"], "aspi.delay_ms", 0xFFFFFFFF));
    m.aspi().SetCompletion(completion, delay);
    if (a.contains("host_adapters")) {
      m.aspi().SetHostAdapterCount(
          static_cast<int>(Number(a["host_adapters"], "aspi.host_adapters", 255)));
    }
    if (a.contains("event_creation_fails")) {
      m.aspi().SetEventCreationFails(Bool(a["event_creation_fails"], "aspi.event_creation_fails"));
    }
    if (a.contains("wait_fails")) m.aspi().SetWaitFails(Bool(a["wait_fails"], "aspi.wait_fails"));
  }
  if (root.contains("drives")) {
    const json& drives = root["drives"];
    if (!drives.is_array()) Fail("drives", "must be a list");
    for (std::size_t i = 0; i < drives.size(); ++i) {
      // Each drive is parsed and added first, then its placement is checked against the platform.
      ParseDrive(drives[i], Index("drives", i), m);
      CheckDrivePlacement(drives[i], Index("drives", i), nt);
    }
  }
  if (root.contains("aspi_devices")) {
    const json& list = root["aspi_devices"];
    if (!list.is_array()) Fail("aspi_devices", "must be a list");
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string w = Index("aspi_devices", i);
      OnlyFields(list[i], w, {"aspi", "type"});
      if (!list[i].contains("aspi")) Fail(At(w, "aspi"), "missing");
      if (!list[i].contains("type")) Fail(At(w, "type"), "missing");
      const AspiAddress a = Address(list[i]["aspi"], At(w, "aspi"));
      // Runs after "drives", so an address already held by a drive counts as used.
      if (m.AspiDeviceType(a)) Fail(At(w, "aspi"), "address used twice");
      m.AddAspiDevice(a, static_cast<std::uint8_t>(Number(list[i]["type"], At(w, "type"), 0x1F)));
    }
  }
  if (root.contains("letters")) {
    const json& list = root["letters"];
    if (!list.is_array()) Fail("letters", "must be a list");
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string w = Index("letters", i);
      OnlyFields(list[i], w, {"letter", "type"});
      if (!list[i].contains("letter")) Fail(At(w, "letter"), "missing");
      const char letter = Letter(list[i]["letter"], At(w, "letter"));
      // "letters" is read after "drives", so a letter taken by a drive is refused whatever the
      // order in the file; the type goes up to 6 and defaults to kDriveFixed.
      if (m.DriveAtLetter(letter) != nullptr) Fail(At(w, "letter"), "already a virtual drive");
      const std::uint32_t type =
          list[i].contains("type")
              ? static_cast<std::uint32_t>(Number(list[i]["type"], At(w, "type"), 6))
              : kDriveFixed;
      m.nt().SetLetterType(letter, type);
    }
  }
  if (root.contains("registry")) ParseRegistry(root["registry"], "registry", m.registry());
  if (root.contains("restart")) {
    const json& r = root["restart"];
    OnlyFields(r, "restart", {"privilege_refused", "reboot_refused"});
    if (r.contains("privilege_refused")) {
      m.restart().SetPrivilegeRefused(Bool(r["privilege_refused"], "restart.privilege_refused"));
    }
    if (r.contains("reboot_refused"))
      m.restart().SetRebootRefused(Bool(r["reboot_refused"], "restart.reboot_refused"));
  }
  // Each name in "held" is reported as held by another process.
  if (root.contains("instance_guard")) {
    const json& g = root["instance_guard"];
    OnlyFields(g, "instance_guard", {"fails", "held"});
    if (g.contains("fails")) m.guard().SetFails(Bool(g["fails"], "instance_guard.fails"));
    if (g.contains("held")) {
      for (const auto& name : TextList(g["held"], "instance_guard.held", nullptr))
        m.guard().HoldByOtherProcess(name);
    }
  }
  if (root.contains("keep_awake")) {
    // A refusal is worded as the real login manager's most common one, a refused permission.
    using Why = std::optional<NotKeptAwake>;
    // "kept" maps to no reason (std::nullopt); each other state names the failure the keep-awake
    // request reports.
    m.span().SetNotKeptAwake(Choice<Why>(
        root["keep_awake"], "keep_awake", "state",
        {{"kept", std::nullopt},
         {"no_bus", NotKeptAwake{AwakeFailure::kNoBus, {}}},
         {"no_answer", NotKeptAwake{AwakeFailure::kNoAnswer, {}}},
         {"no_library", NotKeptAwake{AwakeFailure::kNoLibrary, {}}},
         {"refused", NotKeptAwake{AwakeFailure::kRefused, "Permission denied"}}}));
  }
  if (root.contains("answers")) {
    // A scripted answer is only "ok" or "cancel".
    const std::set<std::string> allowed = {"ok", "cancel"};
    s.answers = TextList(root["answers"], "answers", &allowed);
  }
  if (root.contains("actions")) {
    s.actions = TextList(root["actions"], "actions", nullptr);
    for (std::size_t i = 0; i < s.actions.size(); ++i) {
      // Each action must be one IsScriptableOperatorAction accepts; the error lists the accepted
      // forms.
      if (!IsScriptableOperatorAction(s.actions[i])) {
        Fail(Index("actions", i), "unknown action '" + s.actions[i] +
                                      "' (start, exit, select:N, eject, statusbar-dblclick)");
      }
    }
  }
  if (root.contains("slots")) {
    const json& slots = root["slots"];
    OnlyFields(slots, "slots", {"slot1", "slot2"});
    if (slots.contains("slot1")) s.slot1 = Slot(slots["slot1"], base_dir, "slots.slot1", 1, s);
    if (slots.contains("slot2")) s.slot2 = Slot(slots["slot2"], base_dir, "slots.slot2", 2, s);
  }
  return s;
}

Scenario LoadScenario(const std::string& path) {
  std::ifstream in(path);
  // An unreadable file and a JSON syntax error both surface as ScenarioError naming the path.
  if (!in) throw ScenarioError(path + ": cannot read the scenario file");
  json root;
  try {
    root = json::parse(in);
  } catch (const json::parse_error& e) {
    throw ScenarioError(path + ": not valid JSON (" + e.what() + ")");
  }
  // The directory that relative slot paths are resolved against.
  const std::string base_dir = std::filesystem::path(path).parent_path().string();
  Scenario s = LoadScenarioJson(root, base_dir);
  // Put first, ahead of any slot files added while loading.
  s.inputs.insert(s.inputs.begin(), {path, "the scenario file"});
  return s;
}

json DemoScenarioJson() {
  // D: repeats DriveConfig's default identity and kind but speaks only memory dialect B; E:
  // differs in every identity field, is a DVD-ROM and speaks dialect A. One "ok" answer and a
  // start action are scripted.
  return json::parse(R"({
    "name": "demo",
    "description": "A matching CD-RW drive at D: and a drive of another maker at E:.",
    "platform": "nt",
    "drives": [
      {"letter": "D", "vendor": "OMRA    ", "product": "DRV-0001P       ", "revision": "1.00",
       "family": "W0", "kind": "cd-rw", "dialect": "b"},
      {"letter": "E", "vendor": "OTHERCO ", "product": "DVD-ROM 16X     ", "revision": "2.10",
       "family": "Q1", "kind": "dvd-rom", "dialect": "a"}
    ],
    "answers": ["ok"],
    "actions": ["start"]
  })");
}

}  // namespace omra::sim
