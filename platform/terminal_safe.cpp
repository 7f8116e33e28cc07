/*
 * Copies the text one byte at a time, passing a safe byte unchanged and writing any other byte as
 * four characters.
 */
#include "platform/terminal_safe.h"

namespace omra {

std::string TerminalSafe(std::string_view text, HighBytes high) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // With kKept, C3h passes but 9Bh becomes \x9B; with kEscaped both are escaped.
    const bool control = byte < 0x20 || byte == 0x7F ||
                         (byte >= 0x80 && (high == HighBytes::kEscaped || byte <= 0x9F));
    // A literal "\x41" in the text comes out as "\x5Cx41", so it cannot be taken for an escape.
    if (control || byte == '\\') {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace omra
