// How much a command costs in TAtapi itself, without a drive: the transport answers at once.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "atapi/tatapi.h"

namespace omra {
namespace {

class BenchSystem : public ISystem {
 public:
  // The flag is what IsNtFamily reports: the pass-through benchmarks construct it with true, the
  // ASPI benchmark with false.
  explicit BenchSystem(bool nt) : nt_(nt) {}
  bool IsNtFamily() override { return nt_; }
  std::string SystemDirectory() override { return "C:\\WINDOWS\\SYSTEM"; }
  // Sleep returns at once and the clock stays at 0, so any pause or timeout TAtapi asks for costs
  // no time in the measurement.
  void Sleep(std::uint32_t) override {}
  std::int64_t WallClockSeconds() override { return 0; }

 private:
  bool nt_;
};

// One drive at D: whose every pass-through request completes good.
class BenchNt : public INtDeviceIo {
 public:
  // Only a root whose first letter is 'D' gets type 5; every other letter gets 1, so one drive is
  // found.
  std::uint32_t QueryDriveType(const std::string& root) override { return root[0] == 'D' ? 5 : 1; }
  SysHandle OpenDevice(const std::string&) override { return 0x10; }
  void CloseHandle(SysHandle) override {}
  bool DeviceIoControl(SysHandle, std::uint32_t, void* in, std::uint32_t, void*, std::uint32_t,
                       std::uint32_t*) override {
    // Keeps the compiler from discarding the request TAtapi built, since the call otherwise
    // ignores it; no data is written back and the returned count is left unset.
    benchmark::DoNotOptimize(in);
    return true;
  }
  std::uint32_t GetLastError() override { return 0; }
  std::uint32_t FormatSystemMessage(std::uint32_t, char*, std::uint32_t) override { return 0; }
};

// One device at adapter 0, target 0, LUN 0; every request finishes at once.
class BenchModule : public IAspiModule {
 public:
  bool HasEntryPoint(std::string_view) const override { return true; }
  std::uint32_t GetASPI32SupportInfo() override { return 1; }
  // Every request is marked complete in status byte 1 and in the return value, so TAtapi never
  // waits on a pending request.
  std::uint32_t SendASPI32Command(void* srb) override {
    auto* bytes = static_cast<std::uint8_t*>(srb);
    bytes[1] = kSsComp;
    // For a device-type query, only target 0 with LUN 0 reports type 5; every other address
    // reports 0, so one device is found.
    if (bytes[0] == kScGetDevType) {
      auto* block = static_cast<SRB_GDEVBlock*>(srb);
      block->SRB_DeviceType = (block->SRB_Target == 0 && block->SRB_Lun == 0) ? 5 : 0;
    }
    return kSsComp;
  }
};

class BenchAspi : public IAspi {
 public:
  std::unique_ptr<IAspiModule> LoadAspiLibrary(const std::string&) override {
    return std::make_unique<BenchModule>();
  }
  SysHandle CreateCompletionEvent() override { return 0x20; }
  WaitResult WaitForSingleObject(SysHandle, std::uint32_t) override {
    return WaitResult::kSignaled;
  }
  void CloseEvent(SysHandle) override {}
};

void BM_SendCommandPassThrough(benchmark::State& state) {
  BenchSystem system(true);
  BenchAspi aspi;
  BenchNt nt;
  TAtapi atapi(system, aspi, nt);
  // The size comes from the registered arguments, 256 and 65536 bytes, to show how the cost grows
  // with the transfer length.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(state.range(0)));
  // Built once outside the loop, so only SendCommand is timed.
  const Cdb cdb{0x5A, 0x00, 0x38, kVendorSignature[0], kVendorSignature[1], 0xA3};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        atapi.SendCommand(cdb, buffer.data(), static_cast<std::uint32_t>(buffer.size()), kDirIn));
  }
}
BENCHMARK(BM_SendCommandPassThrough)->Arg(256)->Arg(65536);

void BM_SendCommandAspi(benchmark::State& state) {
  BenchSystem system(false);
  BenchAspi aspi;
  BenchNt nt;
  TAtapi atapi(system, aspi, nt);
  std::array<std::uint8_t, 256> buffer{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(atapi.ReadMemoryB(buffer.data(), 1, 0xE000));
  }
}
BENCHMARK(BM_SendCommandAspi);

void BM_FlashWriteBank(benchmark::State& state) {
  BenchSystem system(true);
  BenchAspi aspi;
  BenchNt nt;
  TAtapi atapi(system, aspi, nt);
  std::vector<std::uint8_t> bank(65536);
  for (auto _ : state) {
    benchmark::DoNotOptimize(atapi.FlashWrite(bank.data(), 5, 2, 0xF000, 0));
  }
}
BENCHMARK(BM_FlashWriteBank);

}  // namespace
}  // namespace omra
