#include "platform/console/AnsiParser.h"

namespace pc::ansi {

namespace {

bool IsC0(uint8_t b) { return b < 0x20; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsParamDigit(uint8_t b) { return b >= '0' && b <= '9'; }
bool IsSeparator(uint8_t b) { return b == ';' || b == ':'; }
bool IsPrivateMarker(uint8_t b) { return b >= 0x3C && b <= 0x3F; }
bool IsCsiFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsEscFinal(uint8_t b) { return b >= 0x30 && b <= 0x7E; }
// ESC ] (OSC), ESC P (DCS), ESC X (SOS), ESC ^ (PM), ESC _ (APC).
inline constexpr uint8_t SingleShift2 = 'N';
inline constexpr uint8_t SingleShift3 = 'O';
bool OpensString(uint8_t b) { return b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_'; }

}  // namespace

Step Parser::FeedSequence(uint8_t b) {
  if (state_ == State::Ground) return Begin(b);
  if (b == Can || b == Sub) {
    state_ = State::Ground;
    return Step::Held;
  }
  if (++length_ > (state_ >= State::String ? MaxStringBytes : MaxSequenceBytes)) {
    state_ = State::Ground;
    return Feed(b);
  }
  switch (state_) {
    case State::Escape:
    case State::EscIntermediate:
      return InEscape(b);
    case State::Csi:
    case State::CsiIgnore:
      return InCsi(b);
    case State::String:
    case State::StringEsc:
      return InString(b);
    case State::Ground:
      break;
  }
  return Step::Held;
}

// ESC in ground: a new sequence.
Step Parser::Begin(uint8_t) {
  state_ = State::Escape;
  seq_ = Sequence{};
  param_ = -1;
  length_ = 0;
  return Step::Held;
}

Step Parser::Abandon(uint8_t b) {
  state_ = State::Ground;
  return Feed(b);
}

Step Parser::Complete(Sequence::Kind kind, uint8_t final) {
  const bool ignored = state_ == State::CsiIgnore;
  state_ = State::Ground;
  if (ignored) return Step::Held;
  seq_.What = kind;
  seq_.Final = final;
  return Step::Sequence;
}

Step Parser::InEscape(uint8_t b) {
  if (b == EscByte) return Begin(b);
  if (b == Del) return Step::Held;
  if (IsC0(b)) return Step::Text;  // acted on, the sequence stays open
  if (b > Del) return Abandon(b);
  if (IsIntermediate(b)) {
    seq_.Intermediate = b;
    state_ = State::EscIntermediate;
    return Step::Held;
  }
  if (state_ == State::Escape) {
    // A single shift (ESC N, ESC O) takes the byte after it along: the
    // three bytes of an echoed F1-F4 show nothing.
    if (b == SingleShift2 || b == SingleShift3) {
      seq_.Intermediate = b;
      state_ = State::EscIntermediate;
      return Step::Held;
    }
    if (b == CsiIntroducer) {
      state_ = State::Csi;
      return Step::Held;
    }
    if (OpensString(b)) {
      state_ = State::String;
      length_ = 0;
      return Step::Held;
    }
  }
  if (IsEscFinal(b)) return Complete(Sequence::Kind::Esc, b);
  return Abandon(b);
}

Step Parser::InCsi(uint8_t b) {
  if (b == EscByte) return Begin(b);
  if (b == Del) return Step::Held;
  if (IsC0(b)) return Step::Text;  // acted on, the sequence stays open
  if (b > Del) return Abandon(b);
  if (IsCsiFinal(b)) return Complete(Sequence::Kind::Csi, b);
  if (state_ == State::CsiIgnore) return Step::Held;
  if (IsIntermediate(b)) {
    seq_.Intermediate = b;
    return Step::Held;
  }
  // Parameter bytes after an intermediate, or a marker after the first
  // byte, make the sequence malformed: it is read to its end and dropped.
  const bool first = param_ < 0 && seq_.Private == 0;
  if (seq_.Intermediate != 0 || (IsPrivateMarker(b) && !first)) {
    state_ = State::CsiIgnore;
    return Step::Held;
  }
  if (IsPrivateMarker(b)) {
    seq_.Private = b;
    return Step::Held;
  }
  if (param_ < 0) {
    param_ = 0;
    seq_.Count = 1;
  }
  if (IsSeparator(b)) {
    ++param_;
    if (param_ < MaxParams) seq_.Count = static_cast<uint8_t>(param_ + 1);
    return Step::Held;
  }
  if (IsParamDigit(b) && param_ < MaxParams) {
    uint16_t& p = seq_.Params[param_];
    const int value = p * 10 + (b - '0');
    p = static_cast<uint16_t>(value > MaxParamValue ? MaxParamValue : value);
  }
  return Step::Held;
}

// A control string's content is dropped; BEL or ESC \ ends it, ESC
// followed by anything else ends it and starts a new sequence, and another
// C0 byte (a line break: the string was cut short) ends it unfinished.
Step Parser::InString(uint8_t b) {
  if (state_ == State::StringEsc) {
    if (b == StringTerminatorFinal) {
      state_ = State::Ground;
      return Step::Held;
    }
    Begin(EscByte);
    return FeedSequence(b);
  }
  if (b == Bel) {
    state_ = State::Ground;
  } else if (IsC0(b) && b != EscByte) {
    return Abandon(b);
  } else if (b == EscByte) {
    state_ = State::StringEsc;
  }
  return Step::Held;
}

}  // namespace pc::ansi
