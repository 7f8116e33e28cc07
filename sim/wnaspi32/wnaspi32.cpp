// WNASPI32.DLL on virtual drives: the two entry points of ASPI for Win32 backed by the simulator,
// so that the real Windows program finds, flashes and verifies virtual drives through
// LoadLibraryA and its real ASPI calls.
//
// OMRA_SIM_SCENARIO names the scenario file (the built-in demo when unset); its drives at ASPI
// addresses are the machine's drives. OMRA_SIM_TRANSCRIPT names a file that receives one JSON
// line per command that reached a drive (the "command" lines of the program's transcript).
//
// The drives live on the simulator's clock, which here follows real time: a drive that is busy
// programming for 20 s stays busy for 20 s of the program's real pauses. A request that the
// scenario completes later ("delayed") is finished by a ticker thread, which then signals the
// request's event as ASPI does. The ticker holds a reference to this library while it runs, so
// that the program's FreeLibrary never pulls the code from under it.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "omra_version.h"
#include "platform/scsi_requests.h"
#include "sim/scenario.h"

namespace {

using omra::SRB_ExecSCSICmd;
using Json = nlohmann::ordered_json;

// ASPI's answer when there is no manager to talk to: SS_NO_ADAPTERS, no host adapters.
constexpr DWORD kNoAdapters = 0xE8u << 8;
constexpr DWORD kTickMs = 5;

HMODULE g_module = nullptr;

std::string Environment(const char* name) {
  const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return {};
  std::string value(size, '\0');
  const DWORD length = GetEnvironmentVariableA(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

class Lock {
 public:
  explicit Lock(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
  ~Lock() { LeaveCriticalSection(&section_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

class SimulatedAspi {
 public:
  SimulatedAspi() {
    InitializeCriticalSection(&lock_);
    start_tick_ = GetTickCount();
    const std::string transcript_path = Environment("OMRA_SIM_TRANSCRIPT");
    if (!transcript_path.empty())
      transcript_.open(transcript_path, std::ios::out | std::ios::trunc);
    const std::string scenario_path = Environment("OMRA_SIM_SCENARIO");
    try {
      scenario_ = scenario_path.empty()
                      ? omra::sim::LoadScenarioJson(omra::sim::DemoScenarioJson(), ".")
                      : omra::sim::LoadScenario(scenario_path);
      omra::sim::VirtualMachine& machine = *scenario_.machine;
      module_ =
          machine.aspi().LoadAspiLibrary(machine.system().SystemDirectory() + "\\WNASPI32.DLL");
      machine.trace().SetListener(
          [this](const omra::sim::TraceEntry& entry) { Write("command", TraceJson(entry)); });
      Write("scenario", Json{{"name", scenario_.name}, {"version", OMRA_VERSION}});
    } catch (const std::exception& error) {
      // Said where the test looks, and on the error stream; the library then has no adapters.
      Write("error", Json{{"text", std::string("WNASPI32.DLL: ") + error.what()}});
      const std::string text = std::string("WNASPI32.DLL: ") + error.what() + "\n";
      WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                nullptr, nullptr);
      module_.reset();
    }
  }
  ~SimulatedAspi() { DeleteCriticalSection(&lock_); }
  SimulatedAspi(const SimulatedAspi&) = delete;
  SimulatedAspi& operator=(const SimulatedAspi&) = delete;

  DWORD SupportInfo() {
    Lock lock(lock_);
    if (!module_) return kNoAdapters;
    CatchUp();
    return module_->GetASPI32SupportInfo();
  }

  DWORD Send(void* srb) {
    if (srb == nullptr) return 0;
    Lock lock(lock_);
    auto* header = static_cast<SRB_ExecSCSICmd*>(srb);  // every request starts with this header
    if (!module_) {
      header->SRB_Status = static_cast<std::uint8_t>(kNoAdapters >> 8);
      return header->SRB_Status;
    }
    // A manager marks a request as taken from its own context, maybe after this call returns:
    // a block handed over with a status already in it would be read as finished by then.
    if (header->SRB_Status != omra::kSsPending) {
      Write("error", Json{{"text", "request handed over with SRB_Status " +
                                       std::to_string(header->SRB_Status) + " instead of 0"}});
    }
    CatchUp();
    const DWORD result = module_->SendASPI32Command(srb);
    if (header->SRB_Cmd == omra::kScExecScsiCmd &&
        (header->SRB_Flags & omra::kSrbEventNotify) != 0 && header->SRB_PostProc != nullptr) {
      if (header->SRB_Status != omra::kSsPending) {
        SetEvent(static_cast<HANDLE>(header->SRB_PostProc));
      } else {
        waiting_.push_back(header);
        StartTicker();
      }
    }
    return result;
  }

 private:
  // Brings the simulator's clock up to real time and finishes the requests whose time has come,
  // signalling their events.
  void CatchUp() {
    omra::sim::VirtualMachine& machine = *scenario_.machine;
    const std::uint64_t now = GetTickCount() - start_tick_;
    if (now > machine.clock().NowMs()) machine.clock().Advance(now - machine.clock().NowMs());
    machine.aspi().Poll();
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if ((*it)->SRB_Status != omra::kSsPending) {
        // An aborted request is not signalled: its waiter has given up on it already.
        if ((*it)->SRB_Status != omra::kSsAborted)
          SetEvent(static_cast<HANDLE>((*it)->SRB_PostProc));
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Runs while requests wait for their time.
  void StartTicker() {
    if (ticking_) return;
    char path[MAX_PATH] = {};
    if (GetModuleFileNameA(g_module, path, MAX_PATH) == 0 || LoadLibraryA(path) == nullptr) return;
    HANDLE thread = CreateThread(nullptr, 0, &SimulatedAspi::Tick, this, 0, nullptr);
    if (thread == nullptr) {
      FreeLibrary(g_module);
      return;
    }
    CloseHandle(thread);
    ticking_ = true;
  }

  static DWORD WINAPI Tick(void* self) {
    auto* aspi = static_cast<SimulatedAspi*>(self);
    for (;;) {
      Sleep(kTickMs);
      EnterCriticalSection(&aspi->lock_);
      aspi->CatchUp();
      const bool done = aspi->waiting_.empty();
      if (done) aspi->ticking_ = false;
      LeaveCriticalSection(&aspi->lock_);
      // Gives up this thread's hold on the library without returning into it.
      if (done) FreeLibraryAndExitThread(g_module, 0);
    }
  }

  void Write(const char* event, const Json& fields) {
    if (!transcript_.is_open()) return;
    Json line{{"t_ms", scenario_.machine ? scenario_.machine->clock().NowMs() : 0}, {"ev", event}};
    for (const auto& [key, value] : fields.items()) line[key] = value;
    transcript_ << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    transcript_.flush();
  }

  CRITICAL_SECTION lock_;
  DWORD start_tick_ = 0;
  std::ofstream transcript_;
  omra::sim::Scenario scenario_;
  std::unique_ptr<omra::IAspiModule> module_;
  std::vector<SRB_ExecSCSICmd*> waiting_;
  bool ticking_ = false;
};

// Made at the first call, not while the library is being loaded (the loader's lock is held
// then), and kept until the process ends: the ticker thread may still be running.
SimulatedAspi& Library() {
  static SimulatedAspi* library = new SimulatedAspi();
  return *library;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}

__declspec(dllexport) DWORD __cdecl GetASPI32SupportInfo() {
  return Library().SupportInfo();
}

__declspec(dllexport) DWORD __cdecl SendASPI32Command(void* srb) {
  return Library().Send(srb);
}

}  // extern "C"
