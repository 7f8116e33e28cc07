/*
 * Builds the machine's services around one shared clock, places drives at drive letters or ASPI
 * addresses, and sends every command through Run. Run stamps a trace entry and hands the block
 * either to a set responder or to the drive. The machine owns the drives in drives_, while
 * letters_ and aspi_drives_ hold raw pointers into that vector. Sleep advances the clock and then
 * polls the ASPI manager, so requests waiting on time can complete during a sleep.
 */
#include "sim/virtual_machine.h"

#include <algorithm>

namespace omra::sim {

// Each service gets the machine itself, so it reaches the clock, trace and drives through it.
VirtualMachine::VirtualMachine(bool nt_family)
    : system_(*this), aspi_(*this), nt_(*this), registry_(*this) {
  system_.SetNtFamily(nt_family);
}

VirtualMachine::~VirtualMachine() = default;

Platform VirtualMachine::platform() {
  return Platform{system_, aspi_, nt_, registry_, restart_, guard_, span_};
}

VirtualDrive& VirtualMachine::AddDriveAtLetter(char letter, DriveConfig config) {
  // Lower-case letters fold to upper case, so 'd' and 'D' name one slot. Adding a drive at a taken
  // letter replaces the map entry, while the earlier drive stays owned in drives_.
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  drives_.push_back(std::make_unique<VirtualDrive>(std::move(config), clock_));
  letters_[letter] = drives_.back().get();
  return *drives_.back();
}

VirtualDrive& VirtualMachine::AddDriveAtAspi(AspiAddress address, DriveConfig config) {
  drives_.push_back(std::make_unique<VirtualDrive>(std::move(config), clock_));
  aspi_drives_[address] = drives_.back().get();
  // A drive placed at an address replaces any non-CD device registered there, so AspiDeviceType
  // then reports 5 for it.
  aspi_other_devices_.erase(address);
  return *drives_.back();
}

void VirtualMachine::AddAspiDevice(AspiAddress address, std::uint8_t device_type) {
  aspi_other_devices_[address] = device_type;
}

VirtualDrive* VirtualMachine::DriveAtLetter(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  auto it = letters_.find(letter);
  return it == letters_.end() ? nullptr : it->second;
}

VirtualDrive* VirtualMachine::DriveAtAspi(AspiAddress address) {
  auto it = aspi_drives_.find(address);
  return it == aspi_drives_.end() ? nullptr : it->second;
}

std::vector<VirtualDrive*> VirtualMachine::Drives() {
  std::vector<VirtualDrive*> out;
  for (auto& d : drives_) out.push_back(d.get());
  return out;
}

std::optional<std::uint8_t> VirtualMachine::AspiDeviceType(AspiAddress address) const {
  // A drive at the address takes precedence over the other-device map.
  if (aspi_drives_.count(address) != 0) return std::uint8_t{5};
  auto it = aspi_other_devices_.find(address);
  if (it != aspi_other_devices_.end()) return it->second;
  return std::nullopt;
}

int VirtualMachine::HighestAspiAdapter() const {
  // Stays -1 when nothing is attached anywhere; devices on adapters 0 and 2 give 2.
  int highest = -1;
  for (const auto& [a, d] : aspi_drives_) highest = std::max(highest, static_cast<int>(a.ha));
  for (const auto& [a, t] : aspi_other_devices_)
    highest = std::max(highest, static_cast<int>(a.ha));
  return highest;
}

CommandResult VirtualMachine::Run(VirtualDrive& drive, const std::uint8_t* cdb,
                                  std::uint8_t cdb_length, std::uint8_t direction,
                                  std::uint8_t* buffer, std::uint32_t length, TraceEntry* entry) {
  // The block is copied into a zero-filled 16-byte array. A shorter block reaches Execute padded
  // with zeros, and a longer one is cut at 16, while cdb_length is recorded as given.
  std::array<std::uint8_t, 16> block{};
  std::copy_n(cdb, std::min<std::size_t>(cdb_length, block.size()), block.begin());
  entry->cdb = block;
  entry->cdb_length = cdb_length;
  entry->direction = direction;
  entry->length = length;
  entry->time_ms = clock_.NowMs();
  // With a responder set, the drive is never asked, and the responder sees the entry already
  // filled with block, direction, length and time.
  CommandResult result = responder_ ? responder_(*entry, buffer)
                                    : drive.Execute(block.data(), direction, buffer, length);
  // Only a hang counts as not completed, and sense is kept only with CHECK CONDITION; the status
  // is left for the caller.
  entry->completed = result.outcome != CommandResult::Outcome::kNeverCompletes;
  entry->sense = result.status == kScsiCheckCondition ? result.sense : kSenseNone;
  return result;
}

// --- system --------------------------------------------------------------------------------

void VirtualSystem::Sleep(std::uint32_t ms) {
  // Each sleep is logged before time moves.
  sleeps_.push_back(ms);
  machine_.clock().Advance(ms);
  machine_.aspi().Poll();
}

std::int64_t VirtualSystem::WallClockSeconds() {
  // Only whole seconds count: 2999 ms adds 2.
  return epoch_seconds_ + static_cast<std::int64_t>(machine_.clock().NowMs() / 1000);
}

// --- update span ---------------------------------------------------------------------------

void VirtualUpdateSpan::Enter() {
  // Only the outermost Enter opens a span, starting at the current trace size; nested calls only
  // deepen the count.
  if (depth_++ > 0) return;
  spans_.push_back(Span{trace_.Entries().size(), std::nullopt});
  // Said once a run, as on a real machine without a login manager.
  if (!not_kept_awake_ || told_) return;
  told_ = true;
  if (tell_) tell_(*not_kept_awake_);
}

bool VirtualUpdateSpan::Leave() {
  // A Leave without a matching Enter is counted instead of taking the depth below zero.
  if (depth_ == 0) {
    ++unmatched_leaves_;
    return false;
  }
  // Only the outermost Leave closes the span. It reports the end request once and clears it.
  if (--depth_ > 0) return false;
  spans_.back().end_command = trace_.Entries().size();
  const bool asked = asked_to_end_;
  asked_to_end_ = false;
  return asked;
}

// --- instance guard ------------------------------------------------------------------------

GuardResult VirtualInstanceGuard::Acquire(const std::string& name) {
  attempts_.push_back(name);
  if (fails_) return GuardResult::kFailed;
  // A name taken earlier in this process also gives kAlreadyExists, and every attempt is logged,
  // even one that fails.
  if (!names_.insert(name).second) return GuardResult::kAlreadyExists;
  return GuardResult::kCreated;
}

}  // namespace omra::sim
