#include "programs/run_program.h"

#include <exception>
#include <memory>

#include "app/form1.h"
#include "atapi/tatapi.h"

namespace omra {

namespace {

// The view answers the platform's simple message dialog while the program runs.
class MessageHandlerScope {
 public:
  MessageHandlerScope(ISystem& system, IFormView& view) : system_(system) {
    system_.SetMessageHandler([&view](const std::string& text) { view.ShowMessage(text); });
  }
  ~MessageHandlerScope() { system_.SetMessageHandler(nullptr); }
  MessageHandlerScope(const MessageHandlerScope&) = delete;
  MessageHandlerScope& operator=(const MessageHandlerScope&) = delete;

 private:
  ISystem& system_;
};

}  // namespace

int RunProgram(const Platform& platform, IProgramView& view, const TImageSlots& images) {
  // The guard is held by its owner until the process ends. When it cannot be created for
  // another reason the program runs without it.
  if (platform.guard.Acquire(kInstanceGuardName) == GuardResult::kAlreadyExists) return 0;

  view.SetApplicationTitle(kApplicationTitle);
  MessageHandlerScope messages(platform.system, view);
  // Both outlive the error display below, which may still draw the window.
  std::unique_ptr<TAtapi> atapi;
  std::unique_ptr<TForm1> form;
  try {
    // The drive access object exists before the window: its start-up may already talk to the
    // operator ("WNASPI32.DLL not found").
    atapi = std::make_unique<TAtapi>(platform.system, platform.aspi, platform.nt,
                                     [&view] { view.ProcessMessages(); });
    TFormServices services{*atapi,           view,          platform.system, platform.registry,
                           platform.restart, platform.span, images};
    form = std::make_unique<TForm1>(services);
    view.Attach(*form);
    form->FormCreate();
    view.RunEventLoop();
  } catch (const std::exception& error) {
    view.ShowErrorBox(error.what());
  }
  view.Detach();
  return 0;
}

}  // namespace omra
