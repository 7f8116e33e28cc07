#include "tools/file_io.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>

#include "platform/file_read.h"

namespace omra::tool {

namespace fs = std::filesystem;

namespace {

std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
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

}  // namespace

ByteVector ReadFileBytes(const fs::path& path, std::uint64_t max_size,
                         const std::function<std::string(std::uint64_t size)>& size_error) {
  BoundedRead read = ReadBoundedFile(path, max_size);
  if (read.ok) return std::move(read.bytes);
  if (read.too_large && size_error) throw ToolError(size_error(read.size));
  throw ToolError("cannot read " + Quote(path) + ": " + read.reason);
}

namespace {

struct Target {
  fs::path path;                  // as the user named it
  fs::path file;                  // what is replaced: the path, or the file a link names
  std::optional<fs::perms> mode;  // of the file replaced
};

// Where a file may go: nowhere yet, or over an existing regular file (directly or through a
// link). Anything else that exists there is not ours to replace.
Target CheckTarget(const fs::path& path) {
  Target target{path, path, std::nullopt};
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(path, ec);
  if (link.type() == fs::file_type::not_found) return target;
  if (ec) throw ToolError("cannot write " + Quote(path) + ": " + ec.message());
  fs::file_status status = link;
  if (link.type() == fs::file_type::symlink) {
    status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
      throw ToolError("cannot write " + Quote(path) + ": a symbolic link to a missing file");
    }
    target.file = fs::canonical(path, ec);
    if (ec) throw ToolError("cannot write " + Quote(path) + ": " + ec.message());
  }
  if (status.type() != fs::file_type::regular) {
    throw ToolError("cannot write " + Quote(path) + ": it exists and is " +
                    FileKindName(status.type()) + ", not a regular file");
  }
  target.mode = status.permissions();
  return target;
}

}  // namespace

void WriteFilesAtomically(const std::vector<std::pair<fs::path, ByteVector>>& files) {
  // Every target first, so that nothing is replaced when a later one cannot be.
  std::vector<Target> targets;
  for (const auto& entry : files) targets.push_back(CheckTarget(entry.first));

  std::vector<fs::path> temps;
  auto discard = [&temps] {
    for (const auto& temp : temps) RemoveQuietly(temp);
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Target& target = targets[i];
    const ByteVector& bytes = files[i].second;
    const fs::path temp = TemporaryNameFor(target.file);
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      discard();
      throw ToolError("cannot write " + Quote(target.path) + ": cannot create a file there");
    }
    temps.push_back(temp);
    // The replacement keeps the mode of the file it replaces, before it holds any data.
    std::error_code ec;
    if (target.mode) fs::permissions(temp, *target.mode, fs::perm_options::replace, ec);
    if (ec) {
      discard();
      throw ToolError("cannot write " + Quote(target.path) + ": " + ec.message());
    }
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      discard();
      throw ToolError("cannot write " + Quote(target.path) + ": write error");
    }
  }
  for (std::size_t i = 0; i < temps.size(); ++i) {
    std::error_code ec;
    fs::rename(temps[i], targets[i].file, ec);
    if (ec) {
      for (std::size_t k = i; k < temps.size(); ++k) RemoveQuietly(temps[k]);
      throw ToolError("cannot write " + Quote(targets[i].path) + ": " + ec.message());
    }
  }
}

void WriteFileAtomically(const fs::path& path, const ByteVector& bytes) {
  WriteFilesAtomically({{path, bytes}});
}

}  // namespace omra::tool
