#include "tools/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/file_read.h"

namespace omra::tool {

namespace fs = std::filesystem;

namespace {

std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

std::string CannotWrite(const fs::path& path, const std::string& why) {
  return "cannot write " + Quote(path) + ": " + why;
}

fs::path TemporaryNameFor(const fs::path& path) {
  static std::mt19937 rng{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(rng()));
  fs::path temp = path;
  temp += suffix;
  return temp;
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// What is at an output path before it is replaced. A name that holds a symbolic link is never
// written: neither through it (another user may have planted it in a shared folder, pointing at
// a file of ours) nor over it (the file the operator meant would silently stay as it was).
struct Target {
  fs::path path;
  bool exists = false;
#ifndef _WIN32
  mode_t mode = 0;  // permission bits of the file replaced
  uid_t uid = 0;
  gid_t gid = 0;
#else
  fs::perms mode = fs::perms::none;
#endif
};

#ifndef _WIN32

Target CheckTarget(const fs::path& path) {
  Target target{path};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return target;
    throw ToolError(CannotWrite(path, std::strerror(errno)));
  }
  if (S_ISLNK(st.st_mode)) {
    throw ToolError(CannotWrite(path,
                                "it is a symbolic link, and the tool does not write through links "
                                "or replace them; name the file itself"));
  }
  if (!S_ISREG(st.st_mode)) {
    throw ToolError(CannotWrite(path, "it exists and is " +
                                          FileKindName(fs::symlink_status(path).type()) +
                                          ", not a regular file"));
  }
  target.exists = true;
  target.mode = st.st_mode & 07777;
  target.uid = st.st_uid;
  target.gid = st.st_gid;
  return target;
}

// A new file beside the target that nobody else has made or linked: O_EXCL with O_NOFOLLOW
// fails on any name that already exists, a link included. It has the owner and mode of the file
// it is to replace before it holds any data.
int CreateTemporary(const Target& target, fs::path& temp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = TemporaryNameFor(target.path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          target.exists ? 0600 : 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw ToolError(CannotWrite(
          target.path, std::string("cannot create a file there (") + std::strerror(errno) + ")"));
    }
    if (!target.exists) return fd;
    struct stat own {};
    bool kept = ::fstat(fd, &own) == 0;
    // Changing the owner clears set-id bits, so the mode comes after it.
    if (kept && (own.st_uid != target.uid || own.st_gid != target.gid)) {
      kept = ::fchown(fd, target.uid, target.gid) == 0;
    }
    if (kept) kept = ::fchmod(fd, target.mode) == 0;
    if (!kept) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      RemoveQuietly(temp);
      throw ToolError(CannotWrite(target.path,
                                  "the replacement cannot keep the owner and mode of "
                                  "the file there (" +
                                      why + ")"));
    }
    return fd;
  }
  throw ToolError(CannotWrite(target.path, "no free temporary name beside it"));
}

int CloseFile(int fd) {
  return ::close(fd);
}

bool WriteAll(int fd, const ByteVector& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

#else  // _WIN32

Target CheckTarget(const fs::path& path) {
  Target target{path};
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return target;
  if (ec) throw ToolError(CannotWrite(path, ec.message()));
  if (status.type() == fs::file_type::symlink) {
    throw ToolError(CannotWrite(path,
                                "it is a symbolic link, and the tool does not write through links "
                                "or replace them; name the file itself"));
  }
  if (status.type() != fs::file_type::regular) {
    throw ToolError(CannotWrite(
        path, "it exists and is " + FileKindName(status.type()) + ", not a regular file"));
  }
  target.exists = true;
  target.mode = status.permissions();
  return target;
}

int CreateTemporary(const Target& target, fs::path& temp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = TemporaryNameFor(target.path);
    const int fd =
        ::_wopen(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw ToolError(CannotWrite(target.path, "cannot create a file there"));
    }
    if (target.exists) {
      std::error_code ec;
      fs::permissions(temp, target.mode, fs::perm_options::replace, ec);
      if (ec) {
        ::_close(fd);
        RemoveQuietly(temp);
        throw ToolError(CannotWrite(target.path, ec.message()));
      }
    }
    return fd;
  }
  throw ToolError(CannotWrite(target.path, "no free temporary name beside it"));
}

bool WriteAll(int fd, const ByteVector& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const unsigned chunk =
        static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    const int n = ::_write(fd, bytes.data() + done, chunk);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int CloseFile(int fd) {
  return ::_close(fd);
}

#endif

}  // namespace

ByteVector ReadFileBytes(const fs::path& path, std::uint64_t max_size,
                         const std::function<std::string(std::uint64_t size)>& size_error) {
  BoundedRead read = ReadBoundedFile(path, max_size);
  if (read.ok) return std::move(read.bytes);
  if (read.too_large && size_error) throw ToolError(size_error(read.size));
  throw ToolError("cannot read " + Quote(path) + ": " + read.reason);
}

void WriteFilesAtomically(const std::vector<std::pair<fs::path, ByteVector>>& files) {
  // Every target first, so that nothing is replaced when a later one cannot be.
  std::vector<Target> targets;
  for (const auto& entry : files) targets.push_back(CheckTarget(entry.first));

  std::vector<fs::path> temps;
  auto discard = [&temps] {
    for (const auto& temp : temps) RemoveQuietly(temp);
  };
  try {
    for (std::size_t i = 0; i < files.size(); ++i) {
      fs::path temp;
      const int fd = CreateTemporary(targets[i], temp);
      temps.push_back(temp);
      const bool written = WriteAll(fd, files[i].second);
      if (CloseFile(fd) != 0 || !written) {
        throw ToolError(CannotWrite(targets[i].path, "write error"));
      }
    }
  } catch (const ToolError&) {
    discard();
    throw;
  }
  // rename replaces the name itself: whatever is there now, its target is never written.
  for (std::size_t i = 0; i < temps.size(); ++i) {
    std::error_code ec;
    fs::rename(temps[i], targets[i].path, ec);
    if (ec) {
      for (std::size_t k = i; k < temps.size(); ++k) RemoveQuietly(temps[k]);
      throw ToolError(CannotWrite(targets[i].path, ec.message()));
    }
  }
}

void WriteFileAtomically(const fs::path& path, const ByteVector& bytes) {
  WriteFilesAtomically({{path, bytes}});
}

}  // namespace omra::tool
