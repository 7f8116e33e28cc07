#pragma once
// The virtual operating system: NT family or 95/98/Me, its system directory, sleeps on the
// virtual clock and the simple message dialog.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system.h"

namespace omra::sim {

class VirtualMachine;

class VirtualSystem : public ISystem {
 public:
  explicit VirtualSystem(VirtualMachine& machine) : machine_(machine) {}
  bool IsNtFamily() override { return nt_family_; }
  std::string SystemDirectory() override { return system_directory_; }
  void Sleep(std::uint32_t ms) override;
  std::int64_t WallClockSeconds() override;

  void SetNtFamily(bool nt) { nt_family_ = nt; }
  void SetSystemDirectory(std::string dir) { system_directory_ = std::move(dir); }
  // Texts shown with ShowMessage while no view handler is installed.
  const std::vector<std::string>& Messages() const { return messages_; }
  const std::vector<std::uint32_t>& Sleeps() const { return sleeps_; }

 protected:
  void DefaultShowMessage(const std::string& text) override { messages_.push_back(text); }

 private:
  VirtualMachine& machine_;
  bool nt_family_ = true;
  std::string system_directory_ = "C:\\WINDOWS\\SYSTEM";
  // Wall-clock seconds at virtual time 0.
  std::int64_t epoch_seconds_ = 946684800;  // 2000-01-01
  std::vector<std::string> messages_;
  std::vector<std::uint32_t> sleeps_;
};

}  // namespace omra::sim
