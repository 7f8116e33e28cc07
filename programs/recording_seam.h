#pragma once
// The recording of a run at the transport seam: every command that goes to a drive through the
// pass-through service (Windows NT family, and SG_IO on Linux behind the same seam) or through
// the ASPI library, with what a replay needs to answer it again — the data the drive returned,
// a digest and the length of the data sent, the status, the sense, the transport's error code
// and the time it took — and the answers of the system around the drives (drive letters,
// devices opened, ASPI devices, error texts). The lines go to the recording outputs of a
// Transcript (see docs/transcript-format.md).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/ofs_image.h"
#include "platform/aspi.h"
#include "platform/keep_awake.h"
#include "platform/platform.h"
#include "platform/ntio.h"
#include "platform/scsi_requests.h"
#include "programs/recording_platform.h"
#include "programs/transcript.h"

namespace omra {

// The version of the recording format, in the header line.
inline constexpr int kRecordingFormat = 1;

// FNV-1a (64 bits) of the data, 16 hex digits: names the data sent without holding it.
std::string DataDigest(const std::uint8_t* data, std::size_t size);

// The byte ranges [first, last] of the data of a drive's answer that hold what is unique to one
// drive (the serial number): the vendor-specific bytes of standard INQUIRY data other than the
// family code (36-37, 40-55) and the serial number of the unit serial number page (80h).
std::vector<std::pair<std::size_t, std::size_t>> SerialRanges(const std::uint8_t* cdb,
                                                               std::size_t transferred);

struct RecordingHeader {
  std::string name;        // what the run is called: the scenario, or the program
  std::string program;     // "omraflash", "omraflash-sim", "omraflash.exe"
  std::string os;          // the operating system, as it names itself
  std::string transport;   // "sg_io", "sptd" (NT pass-through) or "aspi"
  bool nt_family = true;   // the program took the pass-through path
  std::string system_directory;
  bool serials = false;    // --record-serials: the drives' serial numbers are kept
  TImageSlots images;      // the images the program carries (identity and checksum are written)
  std::string mode = "update";  // "update" or "check"
};

// "label/checksum" of an image slot, as the header names it; empty when the slot holds none.
std::string SlotName(const std::uint8_t* slot);

// The line of a run that could not keep the machine awake (the terminal says it too), with the
// refusal's own words for a replay.
void WriteNotKeptAwake(Transcript& transcript, const NotKeptAwake& why);

// Writes the first line of a recording (the transcript's first line, with the header fields on
// top for the recordings).
void WriteRecordingHeader(Transcript& transcript, const RecordingHeader& header);

class RecordingNtIo : public INtDeviceIo {
 public:
  RecordingNtIo(INtDeviceIo& inner, Transcript& transcript, bool keep_serials)
      : inner_(inner), transcript_(transcript), keep_serials_(keep_serials) {}

  std::uint32_t QueryDriveType(const std::string& root_path) override;
  SysHandle OpenDevice(const std::string& device_name) override;
  void CloseHandle(SysHandle handle) override;
  bool DeviceIoControl(SysHandle handle, std::uint32_t code, void* in, std::uint32_t in_size,
                       void* out, std::uint32_t out_size, std::uint32_t* returned) override;
  std::uint32_t GetLastError() override { return inner_.GetLastError(); }
  std::uint32_t FormatSystemMessage(std::uint32_t code, char* buffer,
                                    std::uint32_t size) override;
  bool ClaimExclusive(SysHandle handle) override;
  void ReleaseExclusive(SysHandle handle) override { inner_.ReleaseExclusive(handle); }
  std::string DeviceDisplayName(const std::string& device_name) override {
    return inner_.DeviceDisplayName(device_name);
  }

 private:
  struct Device {
    std::string name;     // "\\.\D:"
    std::string seam_name;  // "D:"
  };
  std::string DisplayOf(SysHandle handle) const;

  INtDeviceIo& inner_;
  Transcript& transcript_;
  bool keep_serials_;
  std::vector<std::pair<SysHandle, Device>> devices_;
};

class RecordingAspi : public IAspi {
 public:
  RecordingAspi(IAspi& inner, Transcript& transcript, bool keep_serials)
      : inner_(inner), transcript_(transcript), keep_serials_(keep_serials) {}
  ~RecordingAspi() override;

  std::unique_ptr<IAspiModule> LoadAspiLibrary(const std::string& full_path) override;
  SysHandle CreateCompletionEvent() override;
  WaitResult WaitForSingleObject(SysHandle event, std::uint32_t timeout_ms) override;
  void CloseEvent(SysHandle event) override;

  // --- used by the loaded library's wrapper ---
  std::uint32_t Send(IAspiModule& inner, void* srb);
  void SupportInfo(std::uint32_t value);

 private:
  // A command sent, written once its result is known.
  struct Issued {
    SRB_ExecSCSICmd* srb = nullptr;
    SysHandle event = kNoHandle;
    std::uint64_t t_ms = 0;
    std::string device;
    std::vector<std::uint8_t> cdb;
    std::uint8_t direction = 0;
    std::uint32_t length = 0;
    std::uint8_t* buffer = nullptr;
    std::string out_digest;
    bool pending = false;
  };
  void Settle(const Issued& issued);

  IAspi& inner_;
  Transcript& transcript_;
  bool keep_serials_;
  std::optional<Issued> waiting_;
};

// The recording of a program's run on real drives: the wrappers around the platform's drive
// seams, registry and restart service and around the view, writing to one output.
class RunRecording {
 public:
  RunRecording(std::ostream& out, const Platform& platform, bool keep_serials,
               Transcript::Clock now_ms);
  // The platform to run the program on: the same services, recorded.
  const Platform& platform() const { return recorded_; }
  // Writes the header line; `header.serials` is taken from the constructor.
  void Begin(RecordingHeader header);
  // The view to run the program with: `inner`, recorded. Lives as long as this object.
  IProgramView& View(IProgramView& inner);
  // Writes the exit line.
  void End(int code) { transcript_.Exit(code); }
  bool Good() const { return transcript_.Good(); }
  Transcript& transcript() { return transcript_; }

 private:
  Transcript transcript_;
  bool keep_serials_;
  RecordingNtIo nt_;
  RecordingAspi aspi_;
  RecordingRegistry registry_;
  RecordingRestart restart_;
  Platform recorded_;
  std::unique_ptr<RecordingView> view_;
};

}  // namespace omra
