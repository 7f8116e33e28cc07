#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <streambuf>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace omra {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
int CloseFd(int fd) {
  return ::_close(fd);
}
int WriteFd(int fd, const char* data, std::size_t size) {
  return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 20)));
}
#else
int CloseFd(int fd) {
  return ::close(fd);
}
ssize_t WriteFd(int fd, const char* data, std::size_t size) {
  return ::write(fd, data, size);
}
#endif

// Writes straight to the descriptor: a line the transcript flushes is one write, and a write that
// fails (a full disk, a closed pipe) leaves the stream bad.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) {}
  ~DescriptorBuffer() override { CloseFd(fd_); }
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return WriteAll(&byte, 1) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    return WriteAll(data, static_cast<std::size_t>(size)) ? size : 0;
  }

 private:
  bool WriteAll(const char* data, std::size_t size) {
    while (size > 0) {
      const auto n = WriteFd(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  int fd_;
};

class DescriptorStream : public std::ostream {
 public:
  explicit DescriptorStream(int fd) : std::ostream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

 private:
  DescriptorBuffer buffer_;
};

fs::path Normal(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal();
}

std::string Named(const OutputFileInput& input) {
  return "is " + input.what + " '" + input.path.string() +
         "', which the run reads; name another file";
}

OutputFile Refused(std::string reason) {
  OutputFile file;
  file.reason = std::move(reason);
  return file;
}

}  // namespace

OutputFile OpenOutputFile(const fs::path& path, const std::vector<OutputFileInput>& inputs,
                          const OutputFileOptions& options) {
  // The same name first: it holds even when the input has gone since it was read.
  for (const auto& input : inputs) {
    if (Normal(path) == Normal(input.path)) return Refused(Named(input));
  }
#ifdef _WIN32
  std::error_code ec;
  if (!options.follow_link && fs::is_symlink(fs::symlink_status(path, ec))) {
    return Refused("is a symbolic link; name the file itself");
  }
  for (const auto& input : inputs) {
    if (fs::equivalent(path, input.path, ec)) return Refused(Named(input));
  }
  // Opened without truncating: it is emptied only once it is known not to be an input.
  const int fd =
      ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return Refused(std::string("cannot be opened: ") + std::strerror(errno));
  struct _stat64 st {};
  if (::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFREG) != 0 && ::_chsize_s(fd, 0) != 0) {
    ::_close(fd);
    return Refused("cannot be emptied");
  }
#else
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
  if (!options.follow_link) flags |= O_NOFOLLOW;
  // Opened without truncating: it is emptied only once it is known not to be an input.
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    if (errno == ELOOP && !options.follow_link) {
      return Refused("is a symbolic link; name the file itself");
    }
    return Refused(std::string("cannot be opened: ") + std::strerror(errno));
  }
  // The file just opened, whatever name or link led to it, against each input as it is now.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return Refused("cannot be looked at: " + why);
  }
  for (const auto& input : inputs) {
    struct stat in {};
    if (::stat(input.path.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
      ::close(fd);
      return Refused(Named(input));
    }
  }
  if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return Refused("cannot be emptied: " + why);
  }
#endif
  OutputFile file;
  file.stream = std::make_unique<DescriptorStream>(fd);
  return file;
}

}  // namespace omra
