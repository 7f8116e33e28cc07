/*
 * Decorators over IRegistry and IRestart that share one Transcript with the caller. They hold
 * plain references and own neither the inner service nor the transcript, so both must outlive each
 * wrapper.
 */
#pragma once
// Registry and restart services that write every access to the transcript and then pass it on.
#include <string>
#include <vector>

#include "programs/transcript.h"
#include "platform/registry.h"
#include "platform/restart.h"

namespace omra {

// Key handles are logged as integers, so a reader matches an open to later reads by the key
// number.
class RecordingRegistry : public IRegistry {
 public:
  RecordingRegistry(IRegistry& inner, Transcript& transcript)
      : inner_(inner), transcript_(transcript) {}
  SysHandle OpenKey(SysHandle parent, const std::string& path) override;
  std::vector<std::string> SubKeyNames(SysHandle key) override;
  RegRead ReadString(SysHandle key, const std::string& name, std::string* out) override;
  RegRead ReadBinaryByte(SysHandle key, const std::string& name, std::uint8_t* out) override;
  bool WriteBinaryByte(SysHandle key, const std::string& name, std::uint8_t value) override;
  void CloseKey(SysHandle key) override;

 private:
  IRegistry& inner_;
  Transcript& transcript_;
};

class RecordingRestart : public IRestart {
 public:
  RecordingRestart(IRestart& inner, Transcript& transcript)
      : inner_(inner), transcript_(transcript) {}
  bool EnableShutdownPrivilege() override;
  bool RequestReboot() override;

 private:
  IRestart& inner_;
  Transcript& transcript_;
};

}  // namespace omra
