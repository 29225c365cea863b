#pragma once
// The byte-level reader of the ANSI console driver: it splits what the
// console is given into text, control bytes and complete escape sequences,
// and knows nothing of the screen.
//
// How it works
// - A small state machine: ground (text), after ESC, ESC with intermediate
//   bytes, a control sequence (ESC [ with parameters, an optional private
//   marker < = > ?, intermediates and a final byte 0x40-0x7E; ESC N and
//   ESC O, the single shifts, take the byte after them along), a sequence
//   being ignored (a malformed control sequence up to its final byte) and a
//   control string (ESC ] P X ^ _ up to BEL or ESC \), whose content is
//   dropped.
// - A C0 control byte inside an escape or control sequence is acted on
//   where it stands and the sequence goes on, as on a VT100 (ESC [ 2 BS C
//   is a backspace and then two columns forward).
// - Nothing can wedge it: a byte of 0x80 and above inside a sequence (a C0
//   byte but BEL inside a string) ends it unfinished and is then taken as
//   if no sequence had been open; ESC starts a new sequence, CAN and SUB
//   drop the open one; a sequence longer than MaxSequenceBytes or a string
//   longer than MaxStringBytes is dropped and the bytes after it are read
//   afresh.
// - Parameters saturate at MaxParamValue; more than MaxParams parameters
//   are read and dropped. ':' separates like ';', so the sub-parameter form
//   of the extended colours reads as the ';' form.
#include <cstdint>

namespace pc::ansi {

inline constexpr uint8_t Nul = 0x00;
inline constexpr uint8_t Can = 0x18;
inline constexpr uint8_t Sub = 0x1A;
inline constexpr uint8_t EscByte = 0x1B;
inline constexpr uint8_t Del = 0x7F;
inline constexpr uint8_t Bel = 0x07;
// Second bytes after ESC.
inline constexpr uint8_t CsiIntroducer = '[';
inline constexpr uint8_t StringTerminatorFinal = '\\';

inline constexpr int MaxParams = 16;
inline constexpr uint16_t MaxParamValue = 9999;
inline constexpr int MaxSequenceBytes = 64;
inline constexpr int MaxStringBytes = 1024;

struct Sequence {
  enum class Kind : uint8_t { Esc, Csi };
  Kind What = Kind::Esc;
  uint8_t Private = 0;       // the CSI's marker byte (< = > ?), else 0
  uint8_t Intermediate = 0;  // the last intermediate byte (0x20-0x2F), else 0
  uint8_t Final = 0;
  uint8_t Count = 0;         // parameters given ("ESC [ m" has none)
  uint16_t Params[MaxParams] = {};

  // Parameter i, or fallback when it is missing or 0.
  uint16_t Param(int i, uint16_t fallback) const {
    return (i < Count && Params[i] != 0) ? Params[i] : fallback;
  }
};

// What a byte completed.
enum class Step : uint8_t {
  Held,      // part of a sequence or string still open, or dropped
  Text,      // the byte is a character to show or a C0 byte to act on (then,
             // with InSequence(), one inside a sequence that stays open)
  Sequence,  // Parser::Last() holds a complete sequence
};

class Parser {
 public:
  // Reads one byte. Text for every byte outside a sequence but ESC (the
  // caller decides which of them are controls), for a C0 byte inside an
  // escape or control sequence (which stays open), and for the byte that
  // ends an unfinished sequence, so that it is not lost.
  Step Feed(uint8_t b) {
    if (state_ == State::Ground && b != EscByte) return Step::Text;
    return FeedSequence(b);
  }
  const Sequence& Last() const { return seq_; }
  bool InSequence() const { return state_ != State::Ground; }
  void Reset() { state_ = State::Ground; }

 private:
  enum class State : uint8_t { Ground, Escape, EscIntermediate, Csi, CsiIgnore, String, StringEsc };
  Step FeedSequence(uint8_t b);
  Step Begin(uint8_t b);
  Step InEscape(uint8_t b);
  Step InCsi(uint8_t b);
  Step InString(uint8_t b);
  Step Complete(Sequence::Kind kind, uint8_t final);
  Step Abandon(uint8_t b);

  State state_ = State::Ground;
  Sequence seq_;
  int param_ = -1;  // index of the parameter being read, -1 before the first
  int length_ = 0;          // bytes read since the sequence or string began
};

}  // namespace pc::ansi
