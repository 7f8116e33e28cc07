// The autorun notification of one drive family must be off while it is flashed on 95/98/Me.
// The value lives in the device registry under the drive's SCSI enumeration key.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/form1.h"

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

}  // namespace

AutorunSwitch TForm1::SwitchAutorun(std::uint8_t expected, std::uint8_t wanted) {
  const TDriveEntry* selected = SelectedDrive();
  if (selected == nullptr) return kFailed;
  const TDriveEntry& drive = *selected;
  const std::string description = FieldText(drive.Description);
  const std::string revision = FieldText(drive.Revision);
  if (!SafeForKeyPath(description) || !SafeForKeyPath(revision)) return kFailed;

  std::array<char, kMessageBufferSize> text{};
  std::snprintf(text.data(), text.size(), "Enum\\SCSI\\%s%s", description.c_str(),
                revision.c_str());
  std::string path(text.data(), strnlen(text.data(), text.size()));
  for (std::size_t i = kPrefixLength; i < path.size() && i < kPathLength; ++i) {
    if (path[i] == ' ') path[i] = '_';
  }
  if (path.size() > kPathLength) path.resize(kPathLength);

  std::vector<std::string> instances;
  {
    RegKey device(registry_, kNoHandle, path);
    if (!device) {
      system_.ShowMessage("Enum\\SCSI\\ Error");
      return kFailed;
    }
    instances = registry_.SubKeyNames(device.get());
  }

  std::uint8_t value = 0;  // set once; a missing value leaves it as it was
  for (const std::string& name : instances) {
    RegKey device(registry_, kNoHandle, path);
    if (!device) return kFailed;
    RegKey instance(registry_, device.get(), name);
    if (!instance) return kFailed;

    std::string level;
    if (registry_.ReadString(instance.get(), kRevisionLevel, &level) == RegRead::kWrongType) {
      return kFailed;
    }
    if (level != revision) continue;

    if (registry_.ReadBinaryByte(instance.get(), kAutoInsertNotification, &value) ==
        RegRead::kWrongType) {
      return kFailed;
    }
    if (value == wanted) return kAlreadyWanted;
    if (value != expected) continue;

    if (!registry_.WriteBinaryByte(instance.get(), kAutoInsertNotification, wanted)) {
      return kFailed;
    }
    instance.Close();
    device.Close();

    RegKey device_again(registry_, kNoHandle, path);
    if (!device_again) return kFailed;
    RegKey instance_again(registry_, device_again.get(), name);
    if (!instance_again) return kFailed;
    if (registry_.ReadBinaryByte(instance_again.get(), kAutoInsertNotification, &value) ==
        RegRead::kWrongType) {
      return kFailed;
    }
    return value == wanted ? kSwitched : kFailed;
  }
  return kFailed;
}

}  // namespace omra
