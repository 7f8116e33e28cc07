#include "host/autorun.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace omra {
namespace {

constexpr char kRevisionLevel[] = "RevisionLevel";
constexpr char kAutoInsertNotification[] = "AutoInsertNotification";
constexpr AutorunSwitch kSwitched = AutorunSwitch::kSwitched;
constexpr AutorunSwitch kFailed = AutorunSwitch::kFailed;
constexpr AutorunSwitch kAlreadyWanted = AutorunSwitch::kAlreadyWanted;
// "Enum\SCSI\" is 10 characters; the 11th to the 35th are the description and the first
// character of the revision.
constexpr std::size_t kPrefixLength = 10;
constexpr std::size_t kPathLength = 35;
// The key path is built in the same 100-byte buffer as an operator message.
constexpr std::size_t kPathBufferSize = 100;

// A registry key that is closed when it goes out of scope.
class RegKey {
 public:
  RegKey(IRegistry& registry, SysHandle parent, const std::string& path)
      : registry_(registry), handle_(registry.OpenKey(parent, path)) {}
  ~RegKey() { Close(); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  explicit operator bool() const { return handle_ != kNoHandle && handle_ != kInvalidHandle; }
  SysHandle get() const { return handle_; }
  void Close() {
    if (*this) registry_.CloseKey(handle_);
    handle_ = kNoHandle;
  }

 private:
  IRegistry& registry_;
  SysHandle handle_;
};

// The text of a zero-terminated field of a fixed buffer.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The drive names its own key: a backslash or a control character would lead elsewhere.
bool SafeForKeyPath(const std::string& text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// The device key of the drive: "Enum\SCSI\" and the description and revision, blanks as
// underscores, cut to 35 characters. Empty when the drive's text may not name a key.
std::string DeviceKeyPath(const TDriveEntry& drive) {
  const std::string description = FieldText(drive.Description);
  const std::string revision = FieldText(drive.Revision);
  if (!SafeForKeyPath(description) || !SafeForKeyPath(revision)) return {};

  std::array<char, kPathBufferSize> text{};
  std::snprintf(text.data(), text.size(), "Enum\\SCSI\\%s%s", description.c_str(),
                revision.c_str());
  std::string path(text.data(), strnlen(text.data(), text.size()));
  for (std::size_t i = kPrefixLength; i < path.size() && i < kPathLength; ++i) {
    if (path[i] == ' ') path[i] = '_';
  }
  if (path.size() > kPathLength) path.resize(kPathLength);
  return path;
}

// Reads the value back through freshly opened keys after it was written. `value` is the one read
// before the write: a value that has gone missing leaves it so.
AutorunSwitch ConfirmSwitched(IRegistry& registry, const std::string& path,
                              const std::string& name, std::uint8_t value, std::uint8_t wanted) {
  RegKey device(registry, kNoHandle, path);
  if (!device) return kFailed;
  RegKey instance(registry, device.get(), name);
  if (!instance) return kFailed;
  if (registry.ReadBinaryByte(instance.get(), kAutoInsertNotification, &value) ==
      RegRead::kWrongType) {
    return kFailed;
  }
  return value == wanted ? kSwitched : kFailed;
}

}  // namespace

AutorunSwitch SwitchAutorun(IRegistry& registry, ISystem& system, const TDriveEntry* drive,
                            std::uint8_t expected, std::uint8_t wanted) {
  if (drive == nullptr) return kFailed;
  const std::string path = DeviceKeyPath(*drive);
  if (path.empty()) return kFailed;
  const std::string revision = FieldText(drive->Revision);

  std::vector<std::string> instances;
  {
    RegKey device(registry, kNoHandle, path);
    if (!device) {
      system.ShowMessage("Enum\\SCSI\\ Error");
      return kFailed;
    }
    instances = registry.SubKeyNames(device.get());
  }

  std::uint8_t value = 0;  // set once; a missing value leaves it as it was
  for (const std::string& name : instances) {
    RegKey device(registry, kNoHandle, path);
    if (!device) return kFailed;
    RegKey instance(registry, device.get(), name);
    if (!instance) return kFailed;

    std::string level;
    if (registry.ReadString(instance.get(), kRevisionLevel, &level) == RegRead::kWrongType) {
      return kFailed;
    }
    if (level != revision) continue;

    if (registry.ReadBinaryByte(instance.get(), kAutoInsertNotification, &value) ==
        RegRead::kWrongType) {
      return kFailed;
    }
    if (value == wanted) return kAlreadyWanted;
    if (value != expected) continue;

    if (!registry.WriteBinaryByte(instance.get(), kAutoInsertNotification, wanted)) {
      return kFailed;
    }
    instance.Close();
    device.Close();
    return ConfirmSwitched(registry, path, name, value, wanted);
  }
  return kFailed;
}

}  // namespace omra
