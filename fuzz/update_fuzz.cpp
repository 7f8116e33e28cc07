// A whole update on a virtual drive whose answers are shortened, garbled or failed at random.
// What the drive receives is never touched and no failure is turned into success, so whatever
// the program concludes from the broken answers, it must never say "Firmware Verify ok!!" unless
// the drive's memory holds the image.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/form1.h"
#include "atapi/tatapi.h"
#include "image/ofs_builder.h"
#include "platform/scsi_requests.h"
#include "sim/virtual_machine.h"
#include "tests/support/scripted_view.h"

namespace {

using namespace omra;

// The pass-through path with each answer spoilt as the input says.
class GarblingNtIo : public INtDeviceIo {
 public:
  GarblingNtIo(INtDeviceIo& inner, FuzzedDataProvider& input) : inner_(inner), input_(input) {}

  std::uint32_t QueryDriveType(const std::string& root) override {
    return inner_.QueryDriveType(root);
  }
  SysHandle OpenDevice(const std::string& name) override { return inner_.OpenDevice(name); }
  void CloseHandle(SysHandle handle) override { inner_.CloseHandle(handle); }
  std::uint32_t GetLastError() override { return failed_ ? kErrorIoDevice : inner_.GetLastError(); }
  std::uint32_t FormatSystemMessage(std::uint32_t code, char* buffer, std::uint32_t size) override {
    return inner_.FormatSystemMessage(code, buffer, size);
  }

  bool DeviceIoControl(SysHandle handle, std::uint32_t code, void* in, std::uint32_t in_size,
                       void* out, std::uint32_t out_size, std::uint32_t* returned) override {
    failed_ = false;
    const bool ok = inner_.DeviceIoControl(handle, code, in, in_size, out, out_size, returned);
    if (!ok || in == nullptr || in_size < sizeof(SCSI_PASS_THROUGH_DIRECT)) return ok;
    auto& request = static_cast<TPassThroughArea*>(in)->Sptd;
    auto* data = static_cast<std::uint8_t*>(request.DataBuffer);
    const bool data_in = request.DataIn == 1 && data != nullptr && request.DataTransferLength > 0;
    switch (input_.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:  // the request fails as a whole
        failed_ = true;
        return false;
      case 1:  // fewer bytes came back than asked for
        if (data_in) {
          const auto keep =
              input_.ConsumeIntegralInRange<std::uint32_t>(0, request.DataTransferLength - 1);
          std::fill(data + keep, data + request.DataTransferLength, std::uint8_t{0});
          request.DataTransferLength = keep;
        }
        break;
      case 2:  // one byte of the answer is wrong
        if (data_in) {
          const auto at =
              input_.ConsumeIntegralInRange<std::uint32_t>(0, request.DataTransferLength - 1);
          data[at] ^= std::max<std::uint8_t>(1, input_.ConsumeIntegral<std::uint8_t>());
        }
        break;
      case 3: {  // CHECK CONDITION with whatever sense
        request.ScsiStatus = 2;
        auto& area = *static_cast<TPassThroughArea*>(in);
        area.SenseBuffer[0] = 0x70;
        area.SenseBuffer[2] = input_.ConsumeIntegral<std::uint8_t>();
        area.SenseBuffer[12] = input_.ConsumeIntegral<std::uint8_t>();
        area.SenseBuffer[13] = input_.ConsumeIntegral<std::uint8_t>();
        break;
      }
      case 4:  // BUSY
        request.ScsiStatus = 8;
        break;
      default:  // the answer as the drive gave it
        break;
    }
    return true;
  }

 private:
  INtDeviceIo& inner_;
  FuzzedDataProvider& input_;
  bool failed_ = false;
};

void Require(bool condition) {
  if (!condition) std::abort();
}

const std::vector<std::uint8_t>& DemoImage() {
  static const std::vector<std::uint8_t> image = BuildDemoImage();
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  sim::VirtualMachine machine(/*nt_family=*/true);
  sim::DriveConfig config;
  config.vendor = "OMRA    ";
  config.product = "DRV-0001P       ";
  config.revision = "1.00";
  config.family = {'W', '0'};
  const sim::DriveKind kinds[] = {sim::DriveKind::kCdRw, sim::DriveKind::kDvdRom,
                                  sim::DriveKind::kComboA, sim::DriveKind::kDvdWriter};
  config.kind = kinds[input.ConsumeIntegralInRange<int>(0, 3)];
  const sim::MemoryDialect dialects[] = {sim::MemoryDialect::kA, sim::MemoryDialect::kB,
                                         sim::MemoryDialect::kBoth};
  config.dialect = dialects[input.ConsumeIntegralInRange<int>(0, 2)];
  config.medium_present = input.ConsumeBool();
  sim::VirtualDrive& drive = machine.AddDriveAtLetter('D', config);

  Platform platform = machine.platform();
  GarblingNtIo nt(platform.nt, input);
  ScriptedView view;
  TAtapi atapi(platform.system, platform.aspi, nt);
  const TImageSlots slots{DemoImage().data(), nullptr};
  TForm1 form(TFormServices{atapi, view, platform.system, platform.registry, platform.restart,
                            platform.span, slots});
  form.FormCreate();
  if (form.BitBtn2.Enabled) form.BitBtn2Click();

  const auto& lines = form.ListBox1.Items;
  if (std::find(lines.begin(), lines.end(), "Firmware Verify ok!!") == lines.end()) return 0;
  // Said verified: the drive took a trigger and holds every bank of the image. Bank 1 bytes
  // E000h-E00Fh may be the drive's own, which the program sends back for combo drives.
  Require(drive.AcceptedTriggers() > 0);
  const std::vector<std::uint8_t>& image = DemoImage();
  TImageInfo info{};
  LoadImageHeader(image.data(), info);
  for (std::size_t b = 0; b < info.BankCount; ++b) {
    const std::vector<std::uint8_t> plain = PlainBankData(image.data(), b);
    const std::vector<std::uint8_t>& memory = drive.MemoryBank(b);
    for (std::size_t i = 0; i < plain.size(); ++i) {
      const bool drives_own = b == 1 && i >= 0xE000 && i < 0xE010;
      Require(drives_own || memory[i] == plain[i]);
    }
  }
  return 0;
}
