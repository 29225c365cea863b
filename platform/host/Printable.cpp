#include "platform/host/Printable.h"

#include <cstdint>

namespace pc {

namespace {

constexpr uint8_t FirstPrintable = 0x20;
constexpr uint8_t Delete = 0x7F;
constexpr char HexDigits[] = "0123456789abcdef";

// The length of the well-formed UTF-8 sequence at text[at], or 0 when none
// starts there (a stray byte, a cut or overlong sequence, a surrogate, a
// code point past U+10FFFF).
size_t Utf8Length(std::string_view text, size_t at, uint32_t& code) {
  const auto b = static_cast<uint8_t>(text[at]);
  size_t n = 0;
  uint32_t min = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, code = b & 0x1Fu, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, code = b & 0x0Fu, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, code = b & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (at + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<uint8_t>(text[at + k]);
    if ((c & 0xC0) != 0x80) return 0;
    code = (code << 6) | (c & 0x3Fu);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

void Escape(std::string& out, uint8_t b) {
  out += "\\x";
  out += HexDigits[b >> 4];
  out += HexDigits[b & 0x0F];
}

// C1 controls: 0x9B alone starts an escape sequence on an 8-bit terminal,
// and U+0080-U+009F are the same controls in UTF-8.
constexpr uint32_t FirstC1 = 0x80;
constexpr uint32_t LastC1 = 0x9F;

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto b = static_cast<uint8_t>(text[at]);
    if (b < 0x80) {
      if (b >= FirstPrintable && b != Delete) {
        out += text[at];
      } else {
        Escape(out, b);
      }
      ++at;
      continue;
    }
    uint32_t code = 0;
    const size_t n = Utf8Length(text, at, code);
    if (n == 0 || (code >= FirstC1 && code <= LastC1)) {
      // Invalid UTF-8 byte by byte; a C1 control as its bytes.
      const size_t bytes = n == 0 ? 1 : n;
      for (size_t k = 0; k < bytes; ++k) Escape(out, static_cast<uint8_t>(text[at + k]));
      at += bytes;
      continue;
    }
    out.append(text.substr(at, n));
    at += n;
  }
  return out;
}

}  // namespace pc
