// Which drives the carried image is for, and whether the selected drive may be flashed.
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "update/updater.h"
#include "image/identity.h"
#include "platform/inquiry.h"

namespace omra {

namespace {

// The inquiry offsets used below (the family letters and the identity) are read from inside these
// 100 bytes.
constexpr std::size_t kInquiryBufferSize = 100;
// Holds "Description Revision"; snprintf cuts a longer text to 99 characters and still ends it
// with a zero.
constexpr std::size_t kEntryBufferSize = 100;

// Capabilities data (mode parameter header included).
constexpr std::size_t kPageCodeByte = 8;
// Byte 10 carries the read abilities (bit 08h: reads DVD-ROM), byte 11 the write abilities (bit
// 01h: writes CD-R, bit 10h: writes DVD-R).
constexpr std::size_t kReadCapsByte = 10;
constexpr std::size_t kWriteCapsByte = 11;
// Used as a mask that must be fully set: byte 8 of 6Ah passes (6Ah & 2Ah = 2Ah), 28h fails.
constexpr std::uint8_t kPageCodeBits = 0x2A;
constexpr std::uint8_t kReadsDvdRom = 0x08;
constexpr std::uint8_t kWritesCdR = 0x01;
constexpr std::uint8_t kWritesDvdR = 0x10;

// Vendor field and the first nine characters of the product field, for family "W0".
constexpr std::size_t kSupportedLength = 17;
// Each entry is exactly 17 characters, all of which memcmp compares against the inquiry's identity
// field.
constexpr const char* kSupportedModels[] = {
    "OMRA    DRV-0001P", "OMRA    DRV-0002P", "OMRA    DRV-0003P",
    "OMRA    DRV-0004P", "OMRA    DRV-0005P", "OMRA    DRV-0006P",
};

// The running firmware's read length and the two markers it may carry.
constexpr std::uint16_t kFirmwareReadLength = 0xFFFE;
// The scan visits positions 0 to 65,533 inclusive, and the progress range is set to the same span,
// so the bar is full at the last position.
constexpr int kLastScanPosition = kFirmwareReadLength - 1;  // 65,533

// The number in parentheses tells which check refused the drive.
constexpr char kMsgFamily[] = "Err:The firmware is not support this device!!(4)";
constexpr char kMsgUnsupported[] = "Err: Cannot update this device use this update file!!";
constexpr char kMsgIdentity[] = "The Firmware doesn't support this device !!(3)";
constexpr char kMsgDesign[] = "This firmware doesn't support !!(10)";

// The first 24 characters of `text` in a cleared buffer, so a shorter text ends at a zero.
std::array<char, kIdentityMatchLength + 1> FirstChars(const char* text) {
  std::array<char, kIdentityMatchLength + 1> out{};
  // Stops at the first zero or after 24 characters; out[24] is never written, so the result always
  // ends with a zero.
  for (std::size_t i = 0; i < kIdentityMatchLength && text[i] != '\0'; ++i) out[i] = text[i];
  return out;
}

}  // namespace

// Tries slot 1, then slot 2, loading each one's header and identity. Once a slot yields at least
// one listed drive, the search ends, and CurrentImage and ImageInfo stay on that slot.
void TUpdater::ListMatchingDrives() {
  const int slot_count = CountImageSlots(slots_);
  window_.ClearDriveList();

  for (int k = 1; k <= slot_count; ++k) {
    CurrentImage = (k == 1) ? slots_.Slot1 : slots_.Slot2;
    if (CurrentImage == nullptr) break;
    LoadImageHeader(CurrentImage, ImageInfo);
    LoadImageIdentity();

    const auto identity = FirstChars(window_.ImageIdentity().c_str());
    int listed = 0;
    // Never reads past the drive table, even if DriveCount exceeds it.
    const int rows = atapi_.DriveCount < kMaxDrives ? atapi_.DriveCount : kMaxDrives;
    for (int r = 0; r < rows; ++r) {
      const TDriveEntry& row = atapi_.Drives[static_cast<std::size_t>(r)];
      std::array<char, kEntryBufferSize> entry{};
      std::snprintf(entry.data(), entry.size(), "%s %s", row.Description, row.Revision);
      // Selected before the family check because CheckFamily inquires whichever device is
      // selected; rows whose text does not match are selected too.
      atapi_.SelectDevice(r);
      if (std::strncmp(entry.data(), identity.data(), kIdentityMatchLength) != 0) continue;
      if (!CheckFamily(false)) continue;
      // The drive list maps at most ten entries to drives; further matches are not listed.
      if (listed >= kComboToDeviceEntries) continue;
      // List position `listed` maps to drive row r, so the list index can later find its drive.
      ComboToDevice[static_cast<std::size_t>(listed)] = r;
      ++listed;
      window_.AddDriveToList(entry.data());
    }
    if (listed > 0) break;
  }
}

// With `report` false, as while listing, a mismatch stays silent.
bool TUpdater::CheckFamily(bool report) {
  DataBuffer<kInquiryBufferSize> inquiry{};
  (void)atapi_.Inquiry(inquiry.data());
  if (inquiry[kInquiryFamilyOffset] == ImageFamilyCode[0] &&
      inquiry[kInquiryFamilyOffset + 1] == ImageFamilyCode[1]) {
    return true;
  }
  if (report) AddMessage(kMsgFamily);
  return false;
}

bool TUpdater::CheckSupportedDrive() {
  ModelRefused = false;
  DataBuffer<kInquiryBufferSize> inquiry{};
  (void)atapi_.Inquiry(inquiry.data());
  // A "W0" drive must be on the model list; any other drive only needs the image's family code.
  if (inquiry[kInquiryFamilyOffset] == 'W' && inquiry[kInquiryFamilyOffset + 1] == '0') {
    for (const char* model : kSupportedModels) {
      if (std::memcmp(inquiry.data() + kInquiryIdentityOffset, model, kSupportedLength) == 0)
        return true;
    }
    AddMessage(kMsgUnsupported);
    // StartUpdate keeps the drive list disabled when this is set.
    ModelRefused = true;
    return false;
  }
  return CheckFamily(true);
}

void TUpdater::DetectSpecialModel() {
  const std::string entry = window_.SelectedItemText();
  // A short entry leaves SpecialModel as it was; it is not cleared here.
  if (entry.size() <= kIdentityProductOffset) return;
  const std::string product = entry.substr(kIdentityProductOffset, kIdentityProductLength);
  if (product.compare(0, std::strlen(kSpecialModel), kSpecialModel) == 0) SpecialModel = true;
}

bool TUpdater::CheckIdentity() {
  const auto image = FirstChars(window_.ImageIdentity().c_str());
  std::array<char, kIdentityMatchLength + 1> drive{};
  // With no drive selected, the image is compared with a cleared buffer.
  if (const TDriveEntry* selected = SelectedDrive()) drive = FirstChars(selected->Description);
  if (std::strncmp(image.data(), drive.data(), kIdentityMatchLength) == 0) return true;
  AddMessage(kMsgIdentity);
  return false;
}

bool TUpdater::CheckDesignMatch() {
  LoadImageIdentity();
  auto firmware = std::make_unique<DataBuffer<kBankSize>>();
  (void)atapi_.ReadFirmwareArea(firmware->data(), kFirmwareReadLength);
  window_.SetProgressRange(0, kLastScanPosition);

  bool found = false;
  // Messages and progress are updated at every position. For example, a marker at position 300
  // stops the loop with the bar at 300.
  for (int p = 0; p <= kLastScanPosition; ++p) {
    window_.ProcessMessages();
    window_.SetProgress(p);
    const auto pos = static_cast<std::size_t>(p);
    if (MatchesWideText(firmware->data(), firmware->size(), pos, kOddMarkerText) ||
        MatchesWideText(firmware->data(), firmware->size(), pos, kDesignMarkerText)) {
      found = true;
      break;
    }
  }
  // Passes when the marker's presence agrees with DesignImage: a design image needs a marker, and
  // any other image needs none.
  if (found == DesignImage) return true;
  AddMessage(kMsgDesign);
  return false;
}

bool TUpdater::ProbeDvdRom() {
  DataBuffer<kModeSenseLength> caps{};
  (void)atapi_.ModeSenseCapabilities(caps.data());
  // A DVD-ROM drive reads DVD but writes neither CD-R nor DVD-R.
  return (caps[kReadCapsByte] & kReadsDvdRom) != 0 && (caps[kWriteCapsByte] & kWritesCdR) == 0 &&
         (caps[kWriteCapsByte] & kWritesDvdR) == 0;
}

bool TUpdater::ProbeComboB() {
  DataBuffer<kInquiryBufferSize> inquiry{};
  DataBuffer<kModeSenseLength> caps{};
  (void)atapi_.Inquiry(inquiry.data());
  (void)atapi_.ModeSenseCapabilities(caps.data());
  // Like a DVD writer, but it writes CD-R only, and its family letter is 'B'.
  return (caps[kPageCodeByte] & kPageCodeBits) == kPageCodeBits &&
         (caps[kReadCapsByte] & kReadsDvdRom) != 0 && (caps[kWriteCapsByte] & kWritesCdR) != 0 &&
         (caps[kWriteCapsByte] & kWritesDvdR) == 0 && inquiry[kInquiryFamilyOffset] == 'B';
}

bool TUpdater::ProbeDvdWriter() {
  DataBuffer<kModeSenseLength> caps{};
  (void)atapi_.ModeSenseCapabilities(caps.data());
  return (caps[kPageCodeByte] & kPageCodeBits) == kPageCodeBits &&
         (caps[kReadCapsByte] & kReadsDvdRom) != 0 && (caps[kWriteCapsByte] & kWritesCdR) != 0 &&
         (caps[kWriteCapsByte] & kWritesDvdR) != 0;
}

void TUpdater::ProbeLateWFamily() {
  LateWFamily = false;
  DataBuffer<kInquiryBufferSize> inquiry{};
  (void)atapi_.Inquiry(inquiry.data());
  const std::uint8_t letter = inquiry[kInquiryFamilyOffset + 1];
  // Accepts "W" followed by 'M' through 'Z': "WM" and "WZ" pass, while "W0" and "WA" do not. The
  // flag is cleared first, so a previous drive's result does not carry over.
  if (inquiry[kInquiryFamilyOffset] == 'W' && letter >= 'M' && letter <= 'Z') LateWFamily = true;
}

}  // namespace omra
