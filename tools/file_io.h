#pragma once
// File helpers of the image tool. They throw ToolError with a one-line message; main turns it
// into a line on stderr and a non-zero exit.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/ofs_builder.h"

namespace omra::tool {

struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole file when it is a regular file of at most `max_size` bytes. Anything else (missing,
// a device, a FIFO, a directory, too large) is a ToolError, found before the file is read;
// `size_error` words the message for a file that is too large from its size.
ByteVector ReadFileBytes(const std::filesystem::path& path, std::uint64_t max_size,
                         const std::function<std::string(std::uint64_t size)>& size_error);

// Writes the files as a whole or not at all. Every target is checked first: one that exists and
// is not a regular file (a symbolic link, a device node, a directory, a FIFO) is refused before
// anything is written. Each file then goes to a new temporary file in its target's directory,
// with the owner and mode of the file it replaces, and only when every one has been written are
// they renamed into place. A link at a target name is neither written through nor replaced.
void WriteFilesAtomically(const std::vector<std::pair<std::filesystem::path, ByteVector>>& files);
void WriteFileAtomically(const std::filesystem::path& path, const ByteVector& bytes);

}  // namespace omra::tool
