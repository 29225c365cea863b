#include "transfer/private/ZmFrame.h"

namespace zm {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";
constexpr uint8_t Delete = 0x7F;
constexpr uint8_t DeleteHigh = 0xFF;
constexpr uint8_t ControlBits = 0x60;  // both clear: a control byte, with or without bit 7

uint8_t* PutHex(uint8_t* out, uint8_t b) {
  *out++ = static_cast<uint8_t>(HexDigits[b >> 4]);
  *out++ = static_cast<uint8_t>(HexDigits[b & 0x0F]);
  return out;
}

uint8_t* PutEscaped(uint8_t* out, uint8_t b, const EscapeRules& rules) {
  if (!NeedsEscape(b, rules)) {
    *out++ = b;
  } else if (b == Delete) {
    *out++ = ZDLE;
    *out++ = ZRUB0;
  } else if (b == DeleteHigh) {
    *out++ = ZDLE;
    *out++ = ZRUB1;
  } else {
    *out++ = ZDLE;
    *out++ = static_cast<uint8_t>(b ^ EscapeFlip);
  }
  return out;
}

// The check of a run of bytes, as the bytes that follow it on the line.
uint8_t* PutCheck(uint8_t* out, uint32_t crc32, uint16_t crc16, bool wide,
                  const EscapeRules& rules) {
  if (wide) {
    const uint32_t c = ~crc32;
    for (int i = 0; i < 4; ++i) out = PutEscaped(out, static_cast<uint8_t>(c >> (8 * i)), rules);
  } else {
    out = PutEscaped(out, static_cast<uint8_t>(crc16 >> 8), rules);
    out = PutEscaped(out, static_cast<uint8_t>(crc16), rules);
  }
  return out;
}

}  // namespace

Header PositionHeader(uint8_t type, uint32_t position) {
  Header h;
  h.Type = type;
  for (size_t i = 0; i < 4; ++i) h.P[i] = static_cast<uint8_t>(position >> (8 * i));
  return h;
}

Header FlagsHeader(uint8_t type, uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3) {
  Header h;
  h.Type = type;
  h.P[ZF0] = f0;
  h.P[ZF1] = f1;
  h.P[ZF2] = f2;
  h.P[ZF3] = f3;
  return h;
}

uint32_t Crc32Of(const uint8_t* data, size_t n, uint32_t crc) {
  for (size_t i = 0; i < n; ++i) crc = Crc32Update(crc, data[i]);
  return crc;
}

bool NeedsEscape(uint8_t b, const EscapeRules& rules) {
  switch (b & static_cast<uint8_t>(~HighBit)) {
    case ZDLE:
    case DLE:
    case XON:
    case XOFF:
      return true;
    default:
      break;
  }
  if (!rules.Controls) return false;
  return (b & ControlBits) == 0 || b == Delete || b == DeleteHigh;
}

size_t BuildHexHeader(const Header& h, uint8_t* out) {
  uint8_t* at = out;
  *at++ = ZPAD;
  *at++ = ZPAD;
  *at++ = ZDLE;
  *at++ = ZHEX;
  uint16_t crc = Crc16Update(0, h.Type);
  at = PutHex(at, h.Type);
  for (uint8_t b : h.P) {
    crc = Crc16Update(crc, b);
    at = PutHex(at, b);
  }
  at = PutHex(at, static_cast<uint8_t>(crc >> 8));
  at = PutHex(at, static_cast<uint8_t>(crc));
  *at++ = CR;
  *at++ = LF | HighBit;
  // XON restarts a sender that an XOFF on a noisy line stopped; the last
  // word of an exchange goes without it, so nothing follows it.
  if (h.Type != ZFIN && h.Type != ZACK) *at++ = XON;
  return static_cast<size_t>(at - out);
}

size_t BuildBinHeader(const Header& h, bool crc32, const EscapeRules& rules, uint8_t* out) {
  uint8_t* at = out;
  *at++ = ZPAD;
  *at++ = ZDLE;
  *at++ = crc32 ? ZBIN32 : ZBIN;
  uint32_t c32 = Crc32Update(Crc32Start, h.Type);
  uint16_t c16 = Crc16Update(0, h.Type);
  at = PutEscaped(at, h.Type, rules);
  for (uint8_t b : h.P) {
    c32 = Crc32Update(c32, b);
    c16 = Crc16Update(c16, b);
    at = PutEscaped(at, b, rules);
  }
  at = PutCheck(at, c32, c16, crc32, rules);
  return static_cast<size_t>(at - out);
}

size_t BuildSubpacket(const uint8_t* data, size_t n, uint8_t end, bool crc32,
                      const EscapeRules& rules, uint8_t* out) {
  uint8_t* at = out;
  uint32_t c32 = Crc32Start;
  uint16_t c16 = 0;
  for (size_t i = 0; i < n; ++i) {
    if (crc32) {
      c32 = Crc32Update(c32, data[i]);
    } else {
      c16 = Crc16Update(c16, data[i]);
    }
    at = PutEscaped(at, data[i], rules);
  }
  c32 = Crc32Update(c32, end);
  c16 = Crc16Update(c16, end);
  *at++ = ZDLE;
  *at++ = end;
  at = PutCheck(at, c32, c16, crc32, rules);
  // A frame that ends here is followed by the receiver's answer or a
  // header: XON after ZCRCW frees a sender's line that an XOFF stopped.
  if (end == ZCRCW) *at++ = XON;
  return static_cast<size_t>(at - out);
}

}  // namespace zm
