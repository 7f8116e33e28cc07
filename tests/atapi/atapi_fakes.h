#pragma once
// Hand-written stand-ins for the transport seams TAtapi talks to (ASPI and NT device I/O): they
// record every request block as the system would see it and answer with whatever bytes a test
// gives, including answers no drive of the simulator would give. The system seam is the
// simulator's (sim::VirtualSystem).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "atapi/tatapi.h"
#include "platform/aspi.h"
#include "platform/ntio.h"
#include "platform/scsi_requests.h"
#include "platform/system.h"
#include "sim/virtual_machine.h"

namespace omra::testing {

// Standard INQUIRY data for a drive: vendor (8), product (16), revision (4), padded with spaces.
inline std::array<std::uint8_t, 50> InquiryData(std::string_view vendor, std::string_view product,
                                                std::string_view revision) {
  std::array<std::uint8_t, 50> data{};
  data[0] = 0x05;
  auto put = [&](std::size_t at, std::string_view text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
      data[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
    }
  };
  put(8, vendor, 8);
  put(16, product, 16);
  put(32, revision, 4);
  return data;
}

using Address = std::tuple<int, int, int>;  // adapter, target, LUN

// What the ASPI manager and the drives behind it do. Shared by the library and the event seam.
struct AspiWorld {
  // Loading.
  bool library_present = true;
  bool has_support_info = true;
  bool has_send_command = true;
  std::vector<std::string> load_paths;
  bool module_destroyed = false;
  int support_info_calls = 0;
  std::uint32_t support_info = 0;  // low byte: number of host adapters

  // Get-device-type requests.
  std::map<Address, std::uint8_t> device_types;  // addresses that answer, with their type
  std::map<Address, std::uint8_t> gdev_status;   // final status per address (default kSsComp)
  std::map<Address, int> gdev_pumps;             // pumps until a request completes
  std::vector<Address> gdev_requests;
  SRB_GDEVBlock* pending_gdev = nullptr;
  Address pending_address{};
  int pumps_left = 0;
  int pump_calls = 0;

  // Execute requests: a copy of the block as it was handed over, and what the drive does.
  std::vector<SRB_ExecSCSICmd> execs;
  // The manager returns before it has written SS_PENDING into the block (it does so from its own
  // context, later): until then the block holds whatever the program left there.
  bool late_acceptance = false;
  std::map<Address, std::array<std::uint8_t, 50>> inquiry;
  // Runs when an execute request arrives; by default INQUIRY answers from `inquiry` and the
  // request completes at once with kSsComp.
  std::function<void(SRB_ExecSCSICmd&)> on_exec;
  SRB_ExecSCSICmd* last_exec = nullptr;

  // Aborts.
  std::vector<SRB_Abort> aborts;
  std::uint32_t abort_return = 0x55;

  // Events.
  bool events_available = true;
  SysHandle next_event = 0x700;
  std::vector<SysHandle> created_events;
  std::vector<SysHandle> closed_events;
  std::vector<std::uint32_t> wait_timeouts;
  WaitResult wait_result = WaitResult::kSignaled;
  std::uint8_t status_on_signal = kSsComp;  // written into the pending block when signalled

  void Pump() {
    ++pump_calls;
    if (pending_gdev != nullptr && --pumps_left <= 0) {
      Complete(*pending_gdev, pending_address);
      pending_gdev = nullptr;
    }
  }

  void Complete(SRB_GDEVBlock& block, const Address& address) {
    const auto type = device_types.find(address);
    if (type == device_types.end()) {
      block.SRB_Status = 0x82;  // SS_NO_DEVICE
      return;
    }
    const auto status = gdev_status.find(address);
    block.SRB_DeviceType = type->second;
    block.SRB_Status = status == gdev_status.end() ? kSsComp : status->second;
  }

  std::uint32_t Send(void* srb) {
    const std::uint8_t command = *static_cast<std::uint8_t*>(srb);
    if (command == kScGetDevType) {
      auto& block = *static_cast<SRB_GDEVBlock*>(srb);
      const Address address{block.SRB_HaId, block.SRB_Target, block.SRB_Lun};
      gdev_requests.push_back(address);
      block.SRB_Status = kSsPending;
      const auto pumps = gdev_pumps.find(address);
      if (pumps != gdev_pumps.end() && pumps->second > 0) {
        pending_gdev = &block;
        pending_address = address;
        pumps_left = pumps->second;
      } else {
        Complete(block, address);
      }
      return block.SRB_Status;
    }
    if (command == kScExecScsiCmd) {
      auto& request = *static_cast<SRB_ExecSCSICmd*>(srb);
      last_exec = &request;
      execs.push_back(request);  // as the program handed it over
      if (!late_acceptance) request.SRB_Status = kSsPending;
      if (on_exec) {
        on_exec(request);
      } else {
        AnswerInquiry(request);
        request.SRB_Status = kSsComp;
      }
      return request.SRB_Status;
    }
    if (command == kScAbortSrb) {
      aborts.push_back(*static_cast<SRB_Abort*>(srb));
      return abort_return;
    }
    return 0xE0;  // SS_INVALID_CMD
  }

  void AnswerInquiry(SRB_ExecSCSICmd& request) {
    if (request.CDBByte[0] != 0x12) return;
    const auto it = inquiry.find({request.SRB_HaId, request.SRB_Target, request.SRB_Lun});
    if (it == inquiry.end()) return;
    std::memcpy(request.SRB_BufPointer, it->second.data(),
                std::min<std::size_t>(request.SRB_BufLen, it->second.size()));
  }
};

class FakeAspiModule : public IAspiModule {
 public:
  explicit FakeAspiModule(AspiWorld& world) : world_(world) {}
  ~FakeAspiModule() override { world_.module_destroyed = true; }
  bool HasEntryPoint(std::string_view name) const override {
    if (name == "GetASPI32SupportInfo") return world_.has_support_info;
    if (name == "SendASPI32Command") return world_.has_send_command;
    return false;
  }
  std::uint32_t GetASPI32SupportInfo() override {
    ++world_.support_info_calls;
    return world_.support_info;
  }
  std::uint32_t SendASPI32Command(void* srb) override { return world_.Send(srb); }

 private:
  AspiWorld& world_;
};

class FakeAspi : public IAspi {
 public:
  explicit FakeAspi(AspiWorld& world) : world_(world) {}
  std::unique_ptr<IAspiModule> LoadAspiLibrary(const std::string& full_path) override {
    world_.load_paths.push_back(full_path);
    if (!world_.library_present) return nullptr;
    return std::make_unique<FakeAspiModule>(world_);
  }
  SysHandle CreateCompletionEvent() override {
    if (!world_.events_available) return kNoHandle;
    world_.created_events.push_back(world_.next_event);
    return world_.next_event++;
  }
  WaitResult WaitForSingleObject(SysHandle, std::uint32_t timeout_ms) override {
    world_.wait_timeouts.push_back(timeout_ms);
    if (world_.wait_result == WaitResult::kSignaled && world_.last_exec != nullptr) {
      world_.last_exec->SRB_Status = world_.status_on_signal;
    }
    return world_.wait_result;
  }
  void CloseEvent(SysHandle event) override { world_.closed_events.push_back(event); }

 private:
  AspiWorld& world_;
};

// One DeviceIoControl call as the system saw it.
struct IoctlCall {
  SysHandle handle;
  std::uint32_t code;
  const void* in;
  std::uint32_t in_size;
  const void* out;
  std::uint32_t out_size;
  TPassThroughArea area;  // the area as it was handed over
};

class FakeNtDeviceIo : public INtDeviceIo {
 public:
  // Letters that are optical drives, and which of them open.
  std::map<char, std::uint32_t> drive_types;
  std::map<char, bool> openable;  // default: every CD letter opens
  std::map<char, std::array<std::uint8_t, 50>> inquiry;
  std::vector<std::string> drive_type_queries;
  std::vector<std::string> opened_names;
  std::vector<SysHandle> closed;
  std::map<SysHandle, char> handles;
  SysHandle next_handle = 0x100;

  // The outcome of the next DeviceIoControl calls: the drive's answer written into the area,
  // then success or the error code.
  std::function<void(TPassThroughArea&)> drive;
  bool ioctl_succeeds = true;
  std::uint32_t ioctl_error = 0;
  std::vector<IoctlCall> ioctls;

  // FormatMessage: the text for a code, or a failure with this error.
  std::map<std::uint32_t, std::string> texts;
  std::uint32_t format_error = 317;
  std::vector<std::uint32_t> format_sizes;

  std::uint32_t QueryDriveType(const std::string& root_path) override {
    drive_type_queries.push_back(root_path);
    const auto it = drive_types.find(root_path.empty() ? '?' : root_path[0]);
    return it == drive_types.end() ? 1 : it->second;
  }
  SysHandle OpenDevice(const std::string& device_name) override {
    opened_names.push_back(device_name);
    const char letter = device_name.size() > 4 ? device_name[4] : '?';
    const auto it = openable.find(letter);
    if (it != openable.end() && !it->second) {
      last_error_ = 5;
      return kInvalidHandle;
    }
    handles[next_handle] = letter;
    return next_handle++;
  }
  void CloseHandle(SysHandle handle) override { closed.push_back(handle); }
  bool DeviceIoControl(SysHandle handle, std::uint32_t code, void* in, std::uint32_t in_size,
                       void* out, std::uint32_t out_size, std::uint32_t* returned) override {
    IoctlCall call{handle, code, in, in_size, out, out_size, {}};
    std::memcpy(&call.area, in, sizeof(call.area));
    ioctls.push_back(call);
    auto& area = *static_cast<TPassThroughArea*>(in);
    AnswerInquiry(handle, area);
    if (drive) drive(area);
    if (returned != nullptr) *returned = sizeof(area);
    if (!ioctl_succeeds) last_error_ = ioctl_error;
    return ioctl_succeeds;
  }
  std::uint32_t GetLastError() override { return last_error_; }
  std::uint32_t FormatSystemMessage(std::uint32_t code, char* buffer, std::uint32_t size) override {
    format_sizes.push_back(size);
    const auto it = texts.find(code);
    if (it == texts.end() || it->second.size() + 1 > size) {
      last_error_ = it == texts.end() ? format_error : 122;
      return 0;
    }
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return static_cast<std::uint32_t>(it->second.size());
  }

  // The CD letters given, each opening and answering INQUIRY with its own product name.
  void AddDrives(std::string_view letters) {
    for (char letter : letters) {
      drive_types[letter] = kDriveCdrom;
      inquiry[letter] = InquiryData("OMRA", std::string("DRIVE ") + letter, "1.00");
    }
  }

 private:
  void AnswerInquiry(SysHandle handle, TPassThroughArea& area) {
    if (area.Sptd.Cdb[0] != 0x12) return;
    const auto h = handles.find(handle);
    if (h == handles.end()) return;
    const auto it = inquiry.find(h->second);
    if (it == inquiry.end()) return;
    std::memcpy(area.Sptd.DataBuffer, it->second.data(),
                std::min<std::size_t>(area.Sptd.DataTransferLength, it->second.size()));
  }

  std::uint32_t last_error_ = 0;
};

}  // namespace omra::testing
