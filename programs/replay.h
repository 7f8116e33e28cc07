#pragma once
// A recording replayed as a virtual machine: its drives answer the same commands in the same
// order with the recorded data, status, sense and errors; its registry, restart service and
// operator give the recorded answers. A command that differs from the recording ends the replay.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/operator_script.h"
#include "image/ofs_image.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "sim/virtual_machine.h"

namespace omra {

// Thrown (not a std::exception: nothing in the program may take it for an error of its own and
// go on) when the program does what the recording did not: the message names the recording's
// line and both sides.
struct ReplayDivergence {
  std::string message;
};

// A recording that cannot be used (not a recording, a malformed line): the message names the line.
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RecordedCommand {
  std::size_t line = 0;  // 1-based line of the recording
  std::string path;      // "aspi" / "sptd"
  std::string device;
  std::string cdb;  // "12 00 ..." as the transcript writes it
  std::uint8_t direction = 0;
  std::uint32_t length = 0;
  std::uint8_t status = 0;
  std::uint8_t sense[3] = {0, 0, 0};
  bool completed = true;
  std::uint32_t ioctl_error = 0;
  std::uint64_t ms = 0;
  bool pending = false;
  std::uint8_t target_status = 0;
  std::vector<std::uint8_t> data;
  std::uint32_t transferred = 0;  // data returned
  std::uint32_t sent = 0;         // of the data sent, what the system carried
  std::string out_digest;
};

// One recorded line of the registry or the restart service, as read.
struct RecordedCall {
  std::size_t line = 0;
  std::string event;
  std::string text;  // the whole line, for messages
};

class Replay;

struct Recording {
  std::string path;
  std::string name;
  std::string program;
  std::string mode;
  bool nt_family = true;
  std::string system_directory;
  std::string slot1;  // "label/checksum" as the header writes it; empty: no image
  std::string slot2;
  std::vector<RecordedCommand> commands;
  // Every line as read, with its 1-based line number in the file (the machine, the registry and
  // restart replays read them).
  std::vector<std::pair<std::size_t, nlohmann::json>> lines;
  OperatorScript script;
};

// Reads a recording (bounded in size). Throws RecordingError.
Recording LoadRecording(const std::string& path);

// The machine of a recording with its responder, registry and restart service. Lives as long as
// the run.
class Replay {
 public:
  // `pause` is told each time recorded time passes on the machine's clock (the demo's pace).
  Replay(const Recording& recording, std::function<void(std::uint32_t)> pause);
  ~Replay();
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  sim::VirtualMachine& machine() { return *machine_; }
  IRegistry& registry();
  IRestart& restart();
  // Throws ReplayDivergence when the recording holds commands or calls the run did not make.
  void CheckFinished() const;

 private:
  sim::CommandResult Answer(const sim::TraceEntry& entry, std::uint8_t* buffer);

  const Recording& recording_;
  std::function<void(std::uint32_t)> pause_;
  std::unique_ptr<sim::VirtualMachine> machine_;
  std::size_t next_command_ = 0;
  class Calls;
  std::unique_ptr<Calls> calls_;
};

// "the recording was made with slot 1 'X'; this run carries 'Y'": empty when the images match.
std::string ImagesMismatch(const Recording& recording, const TImageSlots& images);

}  // namespace omra
