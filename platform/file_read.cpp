/*
 * Reads an outside file only after checking its type and size, and returns a BoundedRead whose ok
 * flag, too_large flag, size and reason tell callers what happened. Type and size are checked
 * before the file is opened. The read then takes at most the bound plus one byte, so a file that
 * grew in the meantime is still caught.
 */
#include "platform/file_read.h"

#include <fstream>
#include <system_error>

namespace omra {

namespace fs = std::filesystem;

std::string FileKindName(fs::file_type type) {
  switch (type) {
    case fs::file_type::regular:
      return "a regular file";
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::symlink:
      return "a symbolic link";
    case fs::file_type::block:
      return "a block device";
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

BoundedRead ReadBoundedFile(const fs::path& path, std::uint64_t max_size) {
  BoundedRead result;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Checked before the error code, so a missing path gets its own short reason instead of the
  // library's message.
  if (status.type() == fs::file_type::not_found) {
    result.reason = "no such file";
    return result;
  }
  if (ec) {
    result.reason = ec.message();
    return result;
  }
  // A FIFO, device or directory is refused here by its type, without being opened; a FIFO gives
  // "not a regular file but a FIFO".
  if (status.type() != fs::file_type::regular) {
    result.reason = "not a regular file but " + FileKindName(status.type());
    return result;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    result.reason = ec.message();
    return result;
  }
  // Set before the size test, so a refused file still reports how large it was.
  result.size = size;
  if (size > max_size) {
    result.too_large = true;
    result.reason = "is " + std::to_string(size) + " bytes, more than " + std::to_string(max_size);
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.reason = "cannot open the file";
    return result;
  }
  // One read of at most the bound plus one byte: more than the bound means the file grew.
  result.bytes.resize(static_cast<std::size_t>(max_size) + 1);
  in.read(reinterpret_cast<char*>(result.bytes.data()),
          static_cast<std::streamsize>(result.bytes.size()));
  if (in.bad()) {
    result.bytes.clear();
    result.reason = "read error";
    return result;
  }
  // gcount is the byte count actually read; with a bound of 524352 the buffer holds 524353, and
  // reading all of them means the file grew past the bound.
  result.bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (result.bytes.size() > max_size) {
    result.bytes.clear();
    result.too_large = true;
    // The true size is unknown here, so the smallest size that exceeds the bound is reported.
    result.size = max_size + 1;
    result.reason = "grew to more than " + std::to_string(max_size) + " bytes while being read";
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace omra
