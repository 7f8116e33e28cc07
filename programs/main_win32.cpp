// omraflash.exe: the program on the drives of this Windows machine, over ASPI on 95/98/Me and
// SCSI pass-through on the NT family, in its own window.
#include <windows.h>

#include <memory>
#include <ostream>
#include <streambuf>
#include <sstream>
#include <string>

#include "image/ofs_image.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_platform.h"
#include "programs/check_program.h"
#include "programs/recording_seam.h"
#include "programs/run_program.h"
#include "programs/version.h"
#include "ui/win32/win32_view.h"

namespace {

// A window program has no console of its own. Its output goes where the caller redirected it
// ("omraflash.exe --version > version.txt"); without that, a message box shows the text, which
// every Windows version from 95 on has.
void ShowVersion() {
  const std::string version = omra::VersionText("omraflash", omra::BuiltInSlots());
  // A text file on Windows ends its lines with CR LF.
  std::string text;
  for (const char c : version) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  text += "\r\n";
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
    DWORD written = 0;
    if (WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size()) {
      return;
    }
  }
  omra::win32::ShowBoxOrSay(version, "OMRAFlash", MB_OK | MB_ICONINFORMATION);
}

// The recording's file: written with the system's own calls (the C++ library's files need
// wide-character calls that Windows 95/98/Me lacks). Each line is written through as it is
// flushed.
class HandleBuffer : public std::streambuf {
 public:
  explicit HandleBuffer(HANDLE file) : file_(file) {}
  ~HandleBuffer() override {
    sync();
    CloseHandle(file_);
  }
  HandleBuffer(const HandleBuffer&) = delete;
  HandleBuffer& operator=(const HandleBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    return c;
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    pending_.append(data, static_cast<std::size_t>(count));
    return count;
  }
  int sync() override {
    if (pending_.empty()) return 0;
    DWORD written = 0;
    const bool ok = WriteFile(file_, pending_.data(), static_cast<DWORD>(pending_.size()),
                              &written, nullptr) &&
                    written == pending_.size();
    pending_.clear();
    return ok ? 0 : -1;
  }

 private:
  HANDLE file_;
  std::string pending_;
};

// A recording (--record FILE): opened before anything reaches a drive. False when it is asked
// for and cannot be written (said in a box).
class Recording {
 public:
  bool Open(const char* command_line, const omra::Platform& platform, const char* mode) {
    bool missing = false;
    const std::optional<std::string> path =
        omra::CommandLineValue(command_line, "--record", &missing);
    if (missing) return Refuse("--record needs the name of the file to write");
    if (!path) return true;
    path_ = *path;
    const HANDLE file = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      return Refuse("The recording '" + path_ + "' cannot be written (error " +
                    std::to_string(GetLastError()) + ").");
    }
    buffer_ = std::make_unique<HandleBuffer>(file);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
    const DWORD started = GetTickCount();
    recording_ = std::make_unique<omra::RunRecording>(
        *stream_, platform, omra::HasCommandLineWord(command_line, "--record-serials"),
        [started] { return static_cast<std::uint64_t>(GetTickCount() - started); });
    omra::RecordingHeader header;
    header.name = "omraflash";
    header.program = "omraflash.exe";
    header.mode = mode;
    header.nt_family = platform.system.IsNtFamily();
    header.os = OsName();
    header.transport = header.nt_family ? "sptd" : "aspi";
    header.system_directory = platform.system.SystemDirectory();
    header.images = omra::BuiltInSlots();
    recording_->Begin(header);
    return true;
  }
  const omra::Platform& platform(const omra::Platform& plain) const {
    return recording_ ? recording_->platform() : plain;
  }
  omra::IProgramView& View(omra::IProgramView& plain) {
    return recording_ ? recording_->View(plain) : plain;
  }
  // The exit line; a recording that could not be written fully is not a success.
  int Finish(int code) {
    if (!recording_) return code;
    recording_->End(code);
    if (recording_->Good()) return code;
    Refuse("The recording '" + path_ + "' could not be written fully: a write failed.");
    return 2;
  }

 private:
  static std::string OsName() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return "Windows";
    return std::string("Windows ") +
           (version.dwPlatformId == VER_PLATFORM_WIN32_NT ? "NT " : "") +
           std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) +
           " build " + std::to_string(version.dwBuildNumber & 0xFFFF);
  }
  static bool Refuse(const std::string& text) {
    omra::win32::ShowBoxOrSay(text, "OMRAFlash", MB_OK | MB_ICONERROR);
    return false;
  }

  std::string path_;
  std::unique_ptr<HandleBuffer> buffer_;
  std::unique_ptr<std::ostream> stream_;
  std::unique_ptr<omra::RunRecording> recording_;
};

// --check: the report goes to omraflash-check.txt beside the program and into a message box (a
// window program has no terminal to print it in). Returns the check's exit code.
int CheckDrives(const char* command_line) {
  omra::Win32Platform win32(omra::RealWin32Api());
  Recording recording;
  if (!recording.Open(command_line, win32.platform(), "check")) return 2;
  std::ostringstream report;
  const int code = recording.Finish(
      omra::RunCheck(recording.platform(win32.platform()), omra::BuiltInSlots(), report));
  std::string text = report.str();

  char module[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string path(module, length < MAX_PATH ? length : 0);
  path.resize(path.find_last_of('\\') == std::string::npos ? 0 : path.find_last_of('\\') + 1);
  path += "omraflash-check.txt";
  std::string file;
  for (const char c : text) file += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  bool written = false;
  if (out != INVALID_HANDLE_VALUE) {
    DWORD count = 0;
    written = WriteFile(out, file.data(), static_cast<DWORD>(file.size()), &count, nullptr) &&
              count == file.size();
    written = CloseHandle(out) && written;
  }
  text += written ? "\nThe report is in " + path + "."
                  : "\nThe report could not be written to " + path + ".";
  omra::win32::ShowBoxOrSay(
      text, "OMRAFlash", MB_OK | (code == omra::kCheckFits ? MB_ICONINFORMATION : MB_ICONWARNING));
  return code;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR command_line,
                   int show_command) {
  if (command_line != nullptr && omra::AsksForVersion(command_line)) {
    ShowVersion();
    return 0;
  }
  if (command_line != nullptr && omra::HasCommandLineWord(command_line, "--check")) {
    return CheckDrives(command_line);
  }
  omra::Win32Platform win32(omra::RealWin32Api());
  Recording recording;
  if (!recording.Open(command_line != nullptr ? command_line : "", win32.platform(), "update")) {
    return 2;
  }
  omra::win32::Win32View view(instance, show_command);
  // The window names why it refuses to let the session end during an update.
  win32.span().SetWindow([&view] { return static_cast<omra::WinHandle>(view.Window()); });
  const int code = recording.Finish(omra::RunProgram(recording.platform(win32.platform()),
                                                     recording.View(view), omra::BuiltInSlots()));
  return view.WindowFailed() || view.BoxFailed() ? 1 : code;
}
