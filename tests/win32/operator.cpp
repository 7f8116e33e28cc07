// omraflash-operator: works the real omraflash.exe the way a person would, with window messages
// only: answers its message boxes, picks a drive, presses Start, presses the close box, and
// writes down what it saw (JSON lines) for the tests. Nothing inside omraflash.exe helps it.
//
//   omraflash-operator --exe PATH [--windows 98|nt] [--transcript FILE]
//                      [--answer ok|cancel]...
//                      [--action start|exit|close|endsession|idle|select:N|second-copy]...
//                      [--timeout SECONDS]
//
// --windows sets the Windows version that Wine reports to the program (and lets Wine load the
// WNASPI32.DLL of the system directory instead of its own); it only writes Wine's settings.
// Answers are used in order for the boxes the program shows; when they run out, OK is pressed.
// Actions run once the window waits for the operator; "close" (the close box) is pressed and
// "endsession" (the question Windows asks every window before a log-off or shutdown) is asked at
// once, also while an update runs; "idle" only waits for the window to wait for the operator;
// "second-copy" starts the program once more beside the running one and notes how that copy
// ended. Afterwards the operator waits for the program to be idle and
// closes its window. Exit code: 0 when the program ended, 1 on a time-out, 2 on a bad command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/controls.h"
#include "ui/win32/win32_view.h"

namespace {

using Json = nlohmann::ordered_json;
using omra::ControlId;
using omra::win32::ControlDialogId;

constexpr DWORD kPollMs = 20;
constexpr UINT kReadTimeoutMs = 1000;

struct Options {
  std::string exe;
  std::vector<std::string> exe_args;  // the program's command line
  std::string windows;
  std::string transcript;
  std::deque<std::string> answers;
  std::vector<std::string> actions;
  DWORD timeout_ms = 300000;
};

struct Box {
  HWND hwnd = nullptr;
  std::string caption;
  std::string text;
  bool has_cancel = false;
  bool has_icon = false;
  bool topmost = false;
};

std::string Text(HWND hwnd) {
  char buffer[1024] = {};
  GetWindowTextA(hwnd, buffer, sizeof buffer);
  return buffer;
}

std::string ClassOf(HWND hwnd) {
  char buffer[64] = {};
  GetClassNameA(hwnd, buffer, sizeof buffer);
  return buffer;
}

DWORD ProcessOf(HWND hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  return pid;
}

// Wine's settings for one program: the Windows version it reports and where WNASPI32.DLL comes
// from. Harmless on Windows, which has no such keys.
bool SetWineVersion(const std::string& exe_path, const std::string& windows) {
  const std::size_t slash = exe_path.find_last_of("\\/");
  const std::string exe = exe_path.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string key = "Software\\Wine\\AppDefaults\\" + exe;
  HKEY app = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &app,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::string version = windows == "98" ? "win98" : "win7";
  bool ok =
      RegSetValueExA(app, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                     static_cast<DWORD>(version.size() + 1)) == ERROR_SUCCESS;
  HKEY overrides = nullptr;
  if (RegCreateKeyExA(app, "DllOverrides", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &overrides,
                      nullptr) == ERROR_SUCCESS) {
    const char native[] = "native";
    ok =
        ok && RegSetValueExA(overrides, "wnaspi32", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(native), sizeof native) == ERROR_SUCCESS;
    RegCloseKey(overrides);
  } else {
    ok = false;
  }
  RegCloseKey(app);
  return ok;
}

class Operator {
 public:
  explicit Operator(Options options) : options_(std::move(options)) {}

  int Run() {
    if (!options_.transcript.empty()) out_.open(options_.transcript, std::ios::trunc);
    if (!options_.windows.empty() && !SetWineVersion(options_.exe, options_.windows)) {
      Write("error", {{"text", "cannot write Wine's settings"}});
    }
    CreateWatcher();
    if (!Launch()) return 1;
    deadline_ = GetTickCount() + options_.timeout_ms;

    // The start-up dialogue, then the window waits for the operator.
    WaitIdle();
    for (const std::string& action : options_.actions) {
      if (Ended()) break;
      if (action != "close" && action != "endsession") WaitIdle();
      if (Ended() || TimedOut()) break;
      Act(action);
    }
    WaitIdle();
    if (!Ended() && !TimedOut() && main_ != nullptr && IsWindow(main_)) {
      Write("action", {{"action", "close"}});
      PostMessageA(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    while (!Ended() && !TimedOut()) Step();
    if (!Ended()) {
      Write("timeout", {{"seconds", options_.timeout_ms / 1000}});
      TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, 5000);
      return 1;
    }
    // The question to end the session comes from another process, started when the program
    // asked for the restart: after OK on a restart prompt it is waited for (a slow machine may
    // ask it only after the window has closed); otherwise listen a little longer when the program
    // ended without being closed.
    if (session_end_expected_) {
      while (!session_end_seen_ && !TimedOut()) Pump(kPollMs);
    } else if (!closed_by_operator_) {
      Pump(1500);
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    Write("exit", {{"code", code}});
    return 0;
  }

 private:
  // --- the transcript ---
  void Write(const char* event, Json fields = Json::object()) {
    Json line{{"t_ms", GetTickCount() - start_tick_}, {"ev", event}};
    for (const auto& [key, value] : fields.items()) line[key] = value;
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (out_.is_open()) {
      out_ << text << '\n';
      out_.flush();
    }
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }

  // --- the program ---
  bool Launch() {
    start_tick_ = GetTickCount();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string command = "\"" + options_.exe + "\"";
    for (const std::string& arg : options_.exe_args) command += " " + arg;
    if (!CreateProcessA(options_.exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_)) {
      Write("error", {{"text", "cannot start " + options_.exe}, {"code", GetLastError()}});
      return false;
    }
    return true;
  }

  bool Ended() { return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; }
  bool TimedOut() const { return static_cast<LONG>(GetTickCount() - deadline_) >= 0; }

  // Waits a little for the program while answering the session-end question.
  void Pump(DWORD ms) {
    const DWORD until = GetTickCount() + ms;
    do {
      MsgWaitForMultipleObjects(1, &process_.hProcess, FALSE, kPollMs, QS_ALLINPUT);
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    } while (static_cast<LONG>(GetTickCount() - until) < 0);
  }

  // One look at the program: its boxes, its window.
  void Step() {
    Pump(kPollMs);
    if (Ended()) return;
    Observe();
    Box box;
    if (FindBox(&box)) {
      // The lines written before the box came up are read first (a box runs its own message
      // loop, so the list answers), so that the transcript keeps the order the operator saw.
      const DWORD until = GetTickCount() + 10 * kReadTimeoutMs;
      while (!ReadLines() && static_cast<LONG>(GetTickCount() - until) < 0) Pump(kPollMs);
      Answer(box);
    }
  }

  // The window waits for the operator: shown, no box open, Exit enabled (no update running),
  // and every line of its list read. The enabled state is read without asking the program, the
  // list only by asking it: a program slow to answer (a loaded machine) must not have its last
  // lines lost to a close pressed in between.
  bool Idle() {
    Box box;
    if (main_ == nullptr || !IsWindowVisible(main_) || FindBox(&box)) return false;
    HWND exit_button = GetDlgItem(main_, ControlDialogId(ControlId::kBitBtn3));
    return exit_button != nullptr && IsWindowEnabled(exit_button) && ReadLines();
  }

  void WaitIdle() {
    while (!Ended() && !TimedOut()) {
      Step();
      if (Idle()) return;
    }
  }

  // --- what the program shows ---
  struct FindData {
    DWORD pid;
    const char* window_class;
    HWND found;
  };

  HWND FindTopLevel(const char* window_class) {
    FindData data{process_.dwProcessId, window_class, nullptr};
    EnumWindows(&Operator::MatchTopLevel, reinterpret_cast<LPARAM>(&data));
    return data.found;
  }

  // A top-level window of the process, of the class asked for (a box only when shown).
  static BOOL CALLBACK MatchTopLevel(HWND hwnd, LPARAM param) {
    auto* d = reinterpret_cast<FindData*>(param);
    if (ProcessOf(hwnd) != d->pid || ClassOf(hwnd) != d->window_class) return TRUE;
    if (std::string(d->window_class) == "#32770" && !IsWindowVisible(hwnd)) return TRUE;
    d->found = hwnd;
    return FALSE;
  }

  // Any shown top-level window of the process.
  static BOOL CALLBACK MatchShown(HWND hwnd, LPARAM param) {
    auto* d = reinterpret_cast<FindData*>(param);
    if (ProcessOf(hwnd) == d->pid && IsWindowVisible(hwnd)) d->found = hwnd;
    return TRUE;
  }

  void Observe() {
    if (main_ == nullptr || !IsWindow(main_)) {
      main_ = FindTopLevel(omra::win32::kMainWindowClass);
      if (main_ == nullptr) return;
      RECT frame{};
      GetWindowRect(main_, &frame);
      Write("window", {{"rect", {frame.left, frame.top, frame.right, frame.bottom}}});
    }
    const std::string caption = Text(main_);
    if (caption != caption_) {
      caption_ = caption;
      Write("caption", {{"text", caption}});
    }
    ReadLines();
    for (ControlId id : {ControlId::kBitBtn2, ControlId::kBitBtn3, ControlId::kSelDevice}) {
      HWND control = GetDlgItem(main_, ControlDialogId(id));
      const int enabled = control != nullptr && IsWindowEnabled(control) ? 1 : 0;
      int& seen = enabled_[static_cast<std::size_t>(id)];
      if (seen != enabled) {
        seen = enabled;
        Write("enabled", {{"control", omra::ControlName(id)}, {"enabled", enabled == 1}});
      }
    }
  }

  // New lines of the message list (the list only grows). A program busy in a long step does not
  // answer now; its lines are read at the next look. Read as wide text: the list keeps its
  // lines so, and Wine passes only the wide form whole to another process.
  // True when the whole list was read.
  bool ReadLines() {
    HWND list = GetDlgItem(main_, ControlDialogId(ControlId::kListBox1));
    DWORD_PTR count = 0;
    if (list == nullptr ||
        !SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, kReadTimeoutMs, &count)) {
      return false;
    }
    while (lines_ < count) {
      DWORD_PTR length = 0;
      if (!SendMessageTimeoutW(list, LB_GETTEXTLEN, lines_, 0, SMTO_ABORTIFHUNG, kReadTimeoutMs,
                               &length) ||
          length > 4096) {
        return false;
      }
      std::vector<wchar_t> wide(length + 1, L'\0');
      DWORD_PTR copied = 0;
      if (!SendMessageTimeoutW(list, LB_GETTEXT, lines_, reinterpret_cast<LPARAM>(wide.data()),
                               SMTO_ABORTIFHUNG, kReadTimeoutMs, &copied)) {
        return false;
      }
      std::vector<char> text(wide.size() * 2 + 1, '\0');
      WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, text.data(), static_cast<int>(text.size()),
                          nullptr, nullptr);
      Write("message", {{"text", std::string(text.data())}});
      ++lines_;
    }
    return true;
  }

  bool FindBox(Box* box) {
    HWND hwnd = FindTopLevel("#32770");
    if (hwnd == nullptr) return false;
    box->hwnd = hwnd;
    box->caption = Text(hwnd);
    box->topmost = (GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      const std::string window_class = ClassOf(child);
      if (window_class == "Button" && GetDlgCtrlID(child) == IDCANCEL) box->has_cancel = true;
      if (window_class != "Static") continue;
      const LONG style = GetWindowLongA(child, GWL_STYLE);
      if ((style & SS_TYPEMASK) == SS_ICON) {
        box->has_icon = true;
      } else if (box->text.empty()) {
        box->text = Text(child);
      }
    }
    return true;
  }

  void Answer(const Box& box) {
    std::string answer = "ok";
    if (!options_.answers.empty()) {
      answer = options_.answers.front();
      options_.answers.pop_front();
    }
    if (!box.has_cancel) answer = "ok";
    Write("box", {{"caption", box.caption},
                  {"text", box.text},
                  {"buttons", box.has_cancel ? "okcancel" : "ok"},
                  {"icon", box.has_icon},
                  {"system_modal", box.topmost},
                  {"answer", answer}});
    const int id = answer == "ok" ? IDOK : IDCANCEL;
    // The program's system-modal boxes are its restart prompts.
    if (box.topmost && id == IDOK) session_end_expected_ = true;
    PostMessageA(box.hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box.hwnd, id)));
    // The same box is not answered twice.
    while (IsWindow(box.hwnd) && !Ended() && !TimedOut()) Pump(kPollMs);
  }

  // --- what the operator does ---
  void Press(ControlId id) {
    HWND button = GetDlgItem(main_, ControlDialogId(id));
    const bool can = button != nullptr && IsWindowVisible(button) && IsWindowEnabled(button);
    Write("action", {{"action", omra::ControlName(id)}, {"pressed", can}});
    if (can) {
      PostMessageA(main_, WM_COMMAND, MAKEWPARAM(ControlDialogId(id), BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
    }
  }

  void Act(const std::string& action) {
    if (action == "start") {
      const std::size_t lines = lines_;
      Press(ControlId::kBitBtn2);
      // Until the update runs (Exit disabled), or it has already said something.
      while (!Ended() && !TimedOut() && lines_ == lines && Idle()) Step();
    } else if (action == "exit") {
      Press(ControlId::kBitBtn3);
      closed_by_operator_ = true;
    } else if (action == "close") {
      // The close box; sent, so the answer is known once the program has taken it.
      DWORD_PTR result = 0;
      SendMessageTimeoutA(main_, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_NORMAL, 120000, &result);
      Pump(kPollMs);
      const bool closed = !IsWindow(main_) || Ended();
      Write("close", {{"allowed", closed}});
      if (closed) closed_by_operator_ = true;
    } else if (action == "endsession") {
      // Sent, as Windows sends it, so the window's own answer is known.
      DWORD_PTR result = 0;
      const bool answered = SendMessageTimeoutA(main_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                                SMTO_NORMAL, 120000, &result) != 0;
      Write("endsession", {{"answered", answered}, {"allowed", answered && result != 0}});
    } else if (action == "idle") {
      // Nothing: the window has been waited for.
    } else if (action == "second-copy") {
      SecondCopy();
    } else if (action.rfind("select:", 0) == 0) {
      const int index = std::atoi(action.c_str() + 7);
      HWND combo = GetDlgItem(main_, ControlDialogId(ControlId::kSelDevice));
      Write("action", {{"action", action}});
      SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
      PostMessageA(main_, WM_COMMAND,
                   MAKEWPARAM(ControlDialogId(ControlId::kSelDevice), CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(combo));
    } else {
      Write("error", {{"text", "unknown action " + action}});
    }
  }

  // Another copy of the program while this one runs: it must end at once, showing nothing.
  void SecondCopy() {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION copy{};
    std::string command = "\"" + options_.exe + "\"";
    if (!CreateProcessA(options_.exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &copy)) {
      Write("error", {{"text", "cannot start a second copy"}});
      return;
    }
    const DWORD started = GetTickCount();
    bool showed_window = false;
    while (WaitForSingleObject(copy.hProcess, kPollMs) == WAIT_TIMEOUT &&
           GetTickCount() - started < 60000) {
      FindData data{copy.dwProcessId, "", nullptr};
      EnumWindows(&Operator::MatchShown, reinterpret_cast<LPARAM>(&data));
      showed_window = showed_window || data.found != nullptr;
    }
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(copy.hProcess, &code);
    if (code == STILL_ACTIVE) TerminateProcess(copy.hProcess, 99);
    Write("second_copy",
          {{"ended", code != STILL_ACTIVE}, {"code", code}, {"window", showed_window}});
    CloseHandle(copy.hThread);
    CloseHandle(copy.hProcess);
  }

  // --- the session-end question (a restart asked for by the program) ---
  void CreateWatcher() {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = &Operator::WatcherProc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "OmraOperatorWatcher";
    RegisterClassA(&window_class);
    watcher_ = CreateWindowExA(0, window_class.lpszClassName, "", WS_OVERLAPPED, 0, 0, 0, 0,
                               nullptr, nullptr, window_class.hInstance, nullptr);
    SetWindowLongPtrA(watcher_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  static LRESULT CALLBACK WatcherProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Operator*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (message == WM_QUERYENDSESSION && self != nullptr) {
      self->Write("restart");
      self->session_end_seen_ = true;
      // Refused: the test's own processes live on (on Windows the machine would now restart).
      return FALSE;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
  }

  Options options_;
  std::ofstream out_;
  PROCESS_INFORMATION process_{};
  HWND watcher_ = nullptr;
  HWND main_ = nullptr;
  std::string caption_;
  std::size_t lines_ = 0;
  int enabled_[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  DWORD start_tick_ = 0;
  DWORD deadline_ = 0;
  bool closed_by_operator_ = false;
  bool session_end_expected_ = false;
  bool session_end_seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--exe" && has_value) {
      options.exe = argv[++i];
    } else if (arg == "--exe-arg" && has_value) {
      options.exe_args.emplace_back(argv[++i]);
    } else if (arg == "--windows" && has_value) {
      options.windows = argv[++i];
    } else if (arg == "--transcript" && has_value) {
      options.transcript = argv[++i];
    } else if (arg == "--answer" && has_value) {
      options.answers.emplace_back(argv[++i]);
    } else if (arg == "--action" && has_value) {
      options.actions.emplace_back(argv[++i]);
    } else if (arg == "--timeout" && has_value) {
      options.timeout_ms = static_cast<DWORD>(std::atoi(argv[++i])) * 1000;
    } else {
      std::fprintf(stderr, "omraflash-operator: unknown argument '%s'\n", arg.c_str());
      return 2;
    }
  }
  if (options.exe.empty() ||
      (!options.windows.empty() && options.windows != "98" && options.windows != "nt")) {
    std::fprintf(stderr, "omraflash-operator: --exe PATH [--windows 98|nt] ... (see the source)\n");
    return 2;
  }
  return Operator(std::move(options)).Run();
}
