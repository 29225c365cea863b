/*
 * Builds a displayable copy of the text in one pass, keeping or escaping each byte.
 */
#include "platform/host/Printable.h"

#include <cstdint>

namespace pc {

namespace {

constexpr uint8_t FirstPrintable = 0x20;
constexpr uint8_t Delete = 0x7F;
constexpr char HexDigits[] = "0123456789abcdef";

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Where char is signed, UTF-8 bytes would otherwise compare as negative and be escaped.
    const auto b = static_cast<uint8_t>(ch);
    if (b >= FirstPrintable && b != Delete) {
      out += ch;
      continue;
    }
    out += "\\x";
    // High nibble first: 0x1B ends as \x1b.
    out += HexDigits[b >> 4];
    out += HexDigits[b & 0x0F];
  }
  return out;
}

}  // namespace pc
