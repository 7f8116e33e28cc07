// TAtapi: construction, the two drive scans, selection and destruction.
#include "atapi/tatapi.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/inquiry.h"

namespace omra {

namespace {

constexpr char kAspiLibraryName[] = "WNASPI32.DLL";
constexpr char kAspiMissingText[] = "WNASPI32.DLL not found";
constexpr std::uint8_t kDeviceTypeCdrom = 5;
constexpr int kAspiTargets = 8;
constexpr int kAspiLuns = 8;
constexpr char kFirstLetter = 'A';
constexpr char kLastLetter = 'Y';  // Z is never examined
constexpr std::size_t kInquiryBufferSize = 256;

bool IsOpenHandle(SysHandle handle) {
  return handle != kNoHandle && handle != kInvalidHandle;
}

// Copies `count` INQUIRY bytes into a row field, stopping at the first zero byte; the field was
// zero before, so the copy stays zero-terminated.
template <std::size_t N>
void CopyInquiryText(char (&field)[N], const std::uint8_t* source, std::size_t count) {
  static_assert(N > 0);
  const std::size_t limit = count < N - 1 ? count : N - 1;
  std::size_t i = 0;
  for (; i < limit && source[i] != 0; ++i) {
    field[i] = static_cast<char>(source[i]);
  }
  field[i] = '\0';
}

// The row's description (vendor and product) and revision from its INQUIRY data.
void CopyIdentity(TDriveEntry& entry, const std::uint8_t* inquiry) {
  CopyInquiryText(entry.Description, inquiry + kInquiryIdentityOffset, kIdentityMatchLength);
  CopyInquiryText(entry.Revision, inquiry + kInquiryRevisionOffset, kIdentityRevisionLength);
}

}  // namespace

TAtapi::TAtapi(ISystem& system, IAspi& aspi, INtDeviceIo& nt, std::function<void()> pump,
               CommandGate gate)
    : system_(system), aspi_(aspi), nt_(nt), pump_(std::move(pump)), gate_(std::move(gate)) {
  DetectPlatform();
  if (!UsesPassThrough()) {
    // Only the copy in the system directory is taken, never one from the search path.
    std::string path = system_.SystemDirectory();
    path += '\\';
    path += kAspiLibraryName;
    std::unique_ptr<IAspiModule> module = aspi_.LoadAspiLibrary(path);
    // A library without both entry points is as good as none.
    if (module == nullptr || !module->HasEntryPoint("GetASPI32SupportInfo") ||
        !module->HasEntryPoint("SendASPI32Command")) {
      module.reset();
      system_.ShowMessage(kAspiMissingText);
      return;
    }
    AspiLibrary = std::move(module);
    ExecRequest = std::make_unique<SRB_ExecSCSICmd>();
    std::memset(static_cast<void*>(ExecRequest.get()), 0, sizeof(SRB_ExecSCSICmd));
  }
  EnumerateDevices();
  SelectDevice(0);
}

TAtapi::~TAtapi() {
  ExecRequest.reset();
  AspiLibrary.reset();
  // Every handle the drive-letter scan kept open is closed exactly once: the rows' handles and
  // LastOpened when it is not one of them.
  bool last_is_row = false;
  for (int row = 0; row < DriveCount && row < kMaxDrives; ++row) {
    const SysHandle handle = Drives[static_cast<std::size_t>(row)].Handle;
    if (!IsOpenHandle(handle)) continue;
    bool seen = false;
    for (int earlier = 0; earlier < row; ++earlier) {
      seen = seen || Drives[static_cast<std::size_t>(earlier)].Handle == handle;
    }
    if (seen) continue;
    if (handle == LastOpened) last_is_row = true;
    nt_.CloseHandle(handle);
  }
  if (IsOpenHandle(LastOpened) && !last_is_row) {
    nt_.CloseHandle(LastOpened);
  }
}

bool TAtapi::DetectPlatform() {
  IsNT = system_.IsNtFamily() ? 1 : 0;
  return UsesPassThrough();
}

std::int32_t TAtapi::EnumerateDevices() {
  if (UsesPassThrough()) {
    return EnumerateByDriveLetter();
  }
  DriveCount = 0;
  if (AspiLibrary == nullptr) {
    return DriveCount;
  }
  const int adapters = static_cast<int>(AspiLibrary->GetASPI32SupportInfo() & 0xFF);
  SRB_GDEVBlock block{};
  for (int adapter = 0; adapter < adapters; ++adapter) {
    for (int target = 0; target < kAspiTargets; ++target) {
      for (int lun = 0; lun < kAspiLuns; ++lun) {
        std::memset(static_cast<void*>(&block), 0, sizeof(block));
        block.SRB_Cmd = kScGetDevType;
        block.SRB_HaId = static_cast<std::uint8_t>(adapter);
        block.SRB_Flags = 0;
        block.SRB_Hdr_Rsvd = 0;
        block.SRB_Target = static_cast<std::uint8_t>(target);
        block.SRB_Lun = static_cast<std::uint8_t>(lun);
        block.SRB_Rsvd1 = 0;
        AspiLibrary->SendASPI32Command(&block);
        while (block.SRB_Status == kSsPending) {
          PumpMessages();
        }
        if (block.SRB_Status != kSsComp || block.SRB_DeviceType != kDeviceTypeCdrom) {
          continue;
        }
        // The table has twenty rows; devices beyond them are not entered.
        if (DriveCount >= kMaxDrives) {
          continue;
        }
        TDriveEntry& entry = Drives[static_cast<std::size_t>(DriveCount)];
        entry.AdapterNo = block.SRB_HaId;
        entry.TargetNo = block.SRB_Target;
        entry.LunNo = block.SRB_Lun;
        SetAddress(entry.AdapterNo, entry.TargetNo, entry.LunNo);
        DataBuffer<kInquiryBufferSize> inquiry{};
        Inquiry(inquiry.data());
        CopyIdentity(entry, inquiry.data());
        ++DriveCount;
      }
    }
  }
  return DriveCount;
}

std::int32_t TAtapi::EnumerateByDriveLetter() {
  DriveCount = 0;
  for (char letter = kFirstLetter; letter <= kLastLetter; ++letter) {
    const std::string root = std::string(1, letter) + ":\\";
    if (nt_.QueryDriveType(root) != kDriveCdrom) {
      continue;
    }
    // Once four drives are entered the others are not even opened, so no handle is left behind
    // that no row owns.
    if (DriveCount >= kMaxDrivesByLetter) {
      continue;
    }
    const std::string device = std::string("\\\\.\\") + letter + ":";
    const SysHandle handle = nt_.OpenDevice(device);
    LastOpened = handle;
    if (handle == kInvalidHandle) {
      continue;
    }
    DeviceHandle = handle;
    DataBuffer<kInquiryBufferSize> inquiry{};
    Inquiry(inquiry.data());
    TDriveEntry& entry = Drives[static_cast<std::size_t>(DriveCount)];
    entry.Handle = handle;
    RowDevices[static_cast<std::size_t>(DriveCount)] = nt_.DeviceDisplayName(device);
    CopyIdentity(entry, inquiry.data());
    ++DriveCount;
  }
  return DriveCount;
}

void TAtapi::SetAddress(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
  AdapterNo = adapter;
  TargetNo = target;
  LunNo = lun;
}

void TAtapi::PumpMessages() {
  if (pump_) {
    pump_();
  }
}

std::string TAtapi::DeviceName(std::int32_t row) const {
  if (row < 0 || row >= DriveCount) return {};
  if (UsesPassThrough()) return RowDevices[static_cast<std::size_t>(row)];
  const TDriveEntry& entry = Drives[static_cast<std::size_t>(row)];
  return "ASPI " + std::to_string(entry.AdapterNo) + ":" + std::to_string(entry.TargetNo) + ":" +
         std::to_string(entry.LunNo);
}

void TAtapi::SelectDevice(std::int32_t row) {
  // Callers pass a listed row; anything outside the table selects nothing rather than reading
  // past it.
  const TDriveEntry* entry = Row(row);
  if (entry == nullptr) return;
  DeviceHandle = entry->Handle;
  AdapterNo = entry->AdapterNo;
  TargetNo = entry->TargetNo;
  LunNo = entry->LunNo;
}

const TDriveEntry* TAtapi::Row(std::int32_t row) const {
  if (row < 0 || row >= kMaxDrives) return nullptr;
  return &Drives[static_cast<std::size_t>(row)];
}

}  // namespace omra
