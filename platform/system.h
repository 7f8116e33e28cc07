#pragma once
// The operating system as the program sees it: which family it is, where the system directory
// is, sleeping, the wall clock and the simple message dialog.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace omra {

class ISystem {
 public:
  virtual ~ISystem() = default;

  // The GetVersionExA decision: true on the NT family (pass-through), false on 95/98/Me (ASPI).
  virtual bool IsNtFamily() = 0;
  // The Windows system directory, any length.
  virtual std::string SystemDirectory() = 0;
  virtual void Sleep(std::uint32_t ms) = 0;
  // Wall-clock time in whole seconds.
  virtual std::int64_t WallClockSeconds() = 0;

  // The platform's simple message dialog: the text, one OK button, the application title as
  // caption. A view installs its own handler; until then the text is printed.
  void ShowMessage(const std::string& text) {
    if (message_handler_) {
      message_handler_(text);
    } else {
      DefaultShowMessage(text);
    }
  }
  void SetMessageHandler(std::function<void(const std::string&)> handler) {
    message_handler_ = std::move(handler);
  }

 protected:
  virtual void DefaultShowMessage(const std::string& text);

 private:
  std::function<void(const std::string&)> message_handler_;
};

}  // namespace omra
