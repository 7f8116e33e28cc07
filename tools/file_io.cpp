#include "tools/file_io.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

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

ByteVector ReadFileBytes(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw ToolError("cannot read " + Quote(path) + ": no such file");
  if (fs::is_directory(path, ec)) throw ToolError("cannot read " + Quote(path) + ": a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot read " + Quote(path) + ": cannot open the file");
  ByteVector bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ToolError("cannot read " + Quote(path) + ": read error");
  return bytes;
}

void WriteFilesAtomically(const std::vector<std::pair<fs::path, ByteVector>>& files) {
  std::vector<std::pair<fs::path, fs::path>> written;  // temporary name, final name
  auto discard = [&written] {
    for (const auto& entry : written) RemoveQuietly(entry.first);
  };
  for (const auto& [path, bytes] : files) {
    const fs::path temp = TemporaryNameFor(path);
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      discard();
      throw ToolError("cannot write " + Quote(path) + ": cannot create a file there");
    }
    written.emplace_back(temp, path);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      discard();
      throw ToolError("cannot write " + Quote(path) + ": write error");
    }
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    std::error_code ec;
    fs::rename(written[i].first, written[i].second, ec);
    if (ec) {
      for (std::size_t k = i; k < written.size(); ++k) RemoveQuietly(written[k].first);
      throw ToolError("cannot write " + Quote(written[i].second) + ": " + ec.message());
    }
  }
}

void WriteFileAtomically(const fs::path& path, const ByteVector& bytes) {
  WriteFilesAtomically({{path, bytes}});
}

}  // namespace omra::tool
