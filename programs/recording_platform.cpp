/*
 * Wraps a registry and a restart service so that each call goes to the inner service first and its
 * outcome is then written as one transcript event, with the inner result returned unchanged.
 * Registry calls become reg_open, reg_subkeys, reg_read, reg_write and reg_close events. Restart
 * calls become shutdown_privilege and restart events that carry ok.
 */
#include "programs/recording_platform.h"

#include <cstdio>

namespace omra {

namespace {

// Spells a read outcome for the result field. A value outside the three listed cases, such as one
// made by a cast, becomes "?".
const char* ReadResult(RegRead result) {
  switch (result) {
    case RegRead::kOk:
      return "ok";
    case RegRead::kMissing:
      return "missing";
    case RegRead::kWrongType:
      return "wrong_type";
  }
  return "?";
}

// Gives two uppercase hex digits for a byte, so 10 gives "0A". The three-character buffer holds
// both digits and the terminator.
std::string HexByte(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

}  // namespace

SysHandle RecordingRegistry::OpenKey(SysHandle parent, const std::string& path) {
  const SysHandle key = inner_.OpenKey(parent, path);
  transcript_.Write("reg_open",
                    TranscriptFields().Int("parent", parent).Text("path", path).Int("key", key));
  return key;
}

std::vector<std::string> RecordingRegistry::SubKeyNames(SysHandle key) {
  std::vector<std::string> names = inner_.SubKeyNames(key);
  transcript_.Write("reg_subkeys", TranscriptFields().Int("key", key).Texts("names", names));
  return names;
}

// The value field is written only on kOk with a non-null out, so a missing or wrongly typed value
// logs nothing from out.
RegRead RecordingRegistry::ReadString(SysHandle key, const std::string& name, std::string* out) {
  const RegRead result = inner_.ReadString(key, name, out);
  TranscriptFields fields;
  fields.Int("key", key).Text("name", name).Text("result", ReadResult(result));
  if (result == RegRead::kOk && out != nullptr) fields.Text("value", *out);
  transcript_.Write("reg_read", fields);
  return result;
}

// Has the same shape as ReadString, with the byte logged as two hex digits.
RegRead RecordingRegistry::ReadBinaryByte(SysHandle key, const std::string& name,
                                          std::uint8_t* out) {
  const RegRead result = inner_.ReadBinaryByte(key, name, out);
  TranscriptFields fields;
  fields.Int("key", key).Text("name", name).Text("result", ReadResult(result));
  if (result == RegRead::kOk && out != nullptr) fields.Text("value", HexByte(*out));
  transcript_.Write("reg_read", fields);
  return result;
}

// The value is logged even when the write fails; ok tells whether it took.
bool RecordingRegistry::WriteBinaryByte(SysHandle key, const std::string& name,
                                        std::uint8_t value) {
  const bool written = inner_.WriteBinaryByte(key, name, value);
  transcript_.Write("reg_write", TranscriptFields()
                                     .Int("key", key)
                                     .Text("name", name)
                                     .Text("value", HexByte(value))
                                     .Bool("ok", written));
  return written;
}

// Only the key is logged, because the inner close reports no outcome.
void RecordingRegistry::CloseKey(SysHandle key) {
  inner_.CloseKey(key);
  transcript_.Write("reg_close", TranscriptFields().Int("key", key));
}

bool RecordingRestart::EnableShutdownPrivilege() {
  const bool ok = inner_.EnableShutdownPrivilege();
  transcript_.Write("shutdown_privilege", TranscriptFields().Bool("ok", ok));
  return ok;
}

bool RecordingRestart::RequestReboot() {
  const bool ok = inner_.RequestReboot();
  transcript_.Write("restart", TranscriptFields().Bool("ok", ok));
  return ok;
}

}  // namespace omra
