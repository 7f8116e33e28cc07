#pragma once
// Text from drives, images, the command line or piped input, made fit to be written to a
// terminal: no byte of it can drive the terminal.
#include <string>
#include <string_view>

namespace omra {

// What becomes of the bytes past 7Fh.
enum class HighBytes {
  kEscaped,  // every one escaped: the text shows as plain ASCII whatever the terminal's encoding
  kKept,     // only the C1 controls (80h-9Fh) escaped; accented 8-bit and UTF-8 letters pass
};

// `text` with the control bytes (C0, DEL, C1 or every byte past 7Fh, see HighBytes) and the
// backslash written as \xNN in capitals, so that an escaped byte reads apart from a literal
// "\x9B" in the text.
std::string TerminalSafe(std::string_view text, HighBytes high = HighBytes::kKept);

}  // namespace omra
