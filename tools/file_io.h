#pragma once
// File helpers of the image tool. They throw ToolError with a one-line message; main turns it
// into a line on stderr and a non-zero exit.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/ofs_builder.h"

namespace omra::tool {

struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole file; a missing or unreadable file is a ToolError.
ByteVector ReadFileBytes(const std::filesystem::path& path);

// Writes the files as a whole or not at all: each goes to a temporary file in its own directory,
// and only when every one has been written are they renamed into place.
void WriteFilesAtomically(const std::vector<std::pair<std::filesystem::path, ByteVector>>& files);
void WriteFileAtomically(const std::filesystem::path& path, const ByteVector& bytes);

}  // namespace omra::tool
