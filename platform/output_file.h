#pragma once
// Opening a file the operator names for output (a transcript, a recording) when the run's inputs
// are already read. The file is refused, untouched, when it is one of those inputs: the same
// file (by device and inode, so also through a link or another path to it) or the same path.
// Only then is it emptied, so a mistyped name costs no input.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace omra {

struct OutputFileInput {
  std::filesystem::path path;
  std::string what;  // how the message names it: "the scenario file", "the image of slot 1"
};

struct OutputFileOptions {
  // When false, a symbolic link in the last component of the path is refused instead of
  // followed (in a folder others may write to, a link there may have been planted). Following
  // lets the output be /dev/stdout or a shell's /dev/fd/N.
  bool follow_link = true;
};

struct OutputFile {
  // Open and empty (a regular file is truncated, a device or a pipe is written as it is); null
  // when refused or not opened.
  std::unique_ptr<std::ostream> stream;
  // When refused: why, as the end of a sentence that begins with the file's name ("is the
  // scenario file 's.json', which the run reads; name another file", "cannot be opened:
  // Permission denied").
  std::string reason;
};

OutputFile OpenOutputFile(const std::filesystem::path& path,
                          const std::vector<OutputFileInput>& inputs,
                          const OutputFileOptions& options = {});

}  // namespace omra
