#pragma once
// Reading a file that comes from outside with a bound: the file is looked at before it is read,
// so a device node, a FIFO or a directory is refused without being opened, a file that is too
// large is refused by its size, and the read itself never takes more than the bound plus one
// byte (a file that grows meanwhile is still refused).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace omra {

struct BoundedRead {
  bool ok = false;
  std::vector<std::uint8_t> bytes;
  bool too_large = false;  // refused for its size
  std::uint64_t size = 0;  // the size the file had when it was looked at
  // When not ok: why, as the end of a sentence ("not a regular file but a FIFO", "is 8589934592
  // bytes, more than 524352").
  std::string reason;
};

// Reads the regular file at `path` when it holds at most `max_size` bytes.
BoundedRead ReadBoundedFile(const std::filesystem::path& path, std::uint64_t max_size);

// "a directory", "a FIFO", "a character device", ... for a file that is not a regular one.
std::string FileKindName(std::filesystem::file_type type);

}  // namespace omra
