#pragma once
// The virtual device registry below HKEY_LOCAL_MACHINE, with a log of every access.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace omra::sim {

class VirtualMachine;

struct RegValue {
  enum class Type { kString, kBinary, kDword };
  Type type = Type::kString;
  std::string text;
  std::vector<std::uint8_t> bytes;
  std::uint32_t dword = 0;
};

struct RegAccess {
  enum class Kind {
    kOpen,
    kOpenFailed,
    kSubKeys,
    kReadString,
    kReadBinary,
    kWrite,
    kWriteRefused,
    kClose
  };
  Kind kind = Kind::kOpen;
  std::string key;     // full path below HKEY_LOCAL_MACHINE
  std::string name;    // value name
  std::string detail;  // text read, or the byte written/read in hex
};

class VirtualRegistry : public IRegistry {
 public:
  explicit VirtualRegistry(VirtualMachine& machine) : machine_(machine) {}
  SysHandle OpenKey(SysHandle parent, const std::string& path) override;
  std::vector<std::string> SubKeyNames(SysHandle key) override;
  RegRead ReadString(SysHandle key, const std::string& name, std::string* out) override;
  RegRead ReadBinaryByte(SysHandle key, const std::string& name, std::uint8_t* out) override;
  bool WriteBinaryByte(SysHandle key, const std::string& name, std::uint8_t value) override;
  void CloseKey(SysHandle key) override;

  // --- configuration (paths below HKEY_LOCAL_MACHINE, "\"-separated, case-insensitive) ---
  void AddKey(const std::string& path);  // with every missing parent
  void SetString(const std::string& path, const std::string& name, const std::string& value);
  void SetBinary(const std::string& path, const std::string& name, std::vector<std::uint8_t> v);
  void SetDword(const std::string& path, const std::string& name, std::uint32_t value);
  void SetOpenFails(const std::string& path, bool fails = true);
  void SetWritesRefused(bool refused) { writes_refused_ = refused; }

  // --- inspection ---
  bool KeyExists(const std::string& path) const;
  std::optional<RegValue> Value(const std::string& path, const std::string& name) const;
  const std::vector<RegAccess>& Log() const { return log_; }
  int OpenKeys() const { return static_cast<int>(handles_.size()); }

 private:
  struct Key {
    std::string name;                                // as created (case kept)
    std::vector<std::string> children;               // lower-case full paths, in creation order
    std::map<std::string, RegValue> values;          // by lower-case name
    std::map<std::string, std::string> value_names;  // lower-case -> as created
  };
  Key* Find(const std::string& path);
  const Key* Find(const std::string& path) const;
  Key& Ensure(const std::string& path);
  void Put(const std::string& path, const std::string& name, RegValue value);
  void Record(RegAccess::Kind kind, const std::string& key, const std::string& name = {},
              const std::string& detail = {});

  VirtualMachine& machine_;
  std::map<std::string, Key> keys_;           // by lower-case full path; "" is HKEY_LOCAL_MACHINE
  std::map<SysHandle, std::string> handles_;  // open key -> lower-case full path
  std::set<std::string> open_fails_;
  bool writes_refused_ = false;
  std::vector<RegAccess> log_;
};

}  // namespace omra::sim
