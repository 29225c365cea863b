#pragma once
// The host key decoder: bytes typed in the host terminal become the BIOS's
// (ASCII, scan code) pairs of a PC keyboard with a US layout, and optionally
// mouse events.
//
// How it works
// - A pure byte-stream decoder. Bytes come in with the time they arrived
//   (milliseconds on any steady clock); the decoder never reads a clock, so
//   runs are reproducible and the decoder can be fuzzed.
// - Understood: plain characters and control keys (Enter CR, Backspace 0x7F
//   or 0x08, Tab, ESC), UTF-8 characters that code page 437 has; the
//   sequences of xterm, tmux and the linux console for F1-F12, arrows,
//   Home/End, PgUp/PgDn, Ins/Del (CSI and SS3 forms, with xterm's modifier
//   parameter giving the BIOS's Shift/Ctrl/Alt codes, and the modifiers
//   held in the key's shift flags), Shift-Tab, the
//   keypad's application mode; Alt+key as an ESC prefix and as meta (the
//   high bit on a byte that is not UTF-8); mouse presses in SGR (1006)
//   reports and, from terminals without those, in the old X10 form.
// - An ESC with nothing after it is held back: a lone ESC (the ESC key) is
//   told apart from the start of a sequence by EscDelayMs without a further
//   byte. Every held-back prefix waits that long after its last byte, so a
//   sequence split across reads still decodes. What is still incomplete when
//   the delay runs out is decoded as it stands: ESC alone is the ESC key,
//   ESC O is Alt-O, ESC [ is Alt-[, a broken sequence is dropped.
// - Unknown sequences are dropped whole; nothing the decoder does can fail.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/console/Keyboard.h"

namespace pc {

struct HostKey {
  enum class Kind : uint8_t { Key, Mouse };
  Kind What = Kind::Key;
  BiosKey Key;
  MouseEvent Mouse = MouseEvent::LeftButton;

  static HostKey Of(BiosKey key) { return HostKey{Kind::Key, key, MouseEvent::LeftButton}; }
  static HostKey Of(MouseEvent event) { return HostKey{Kind::Mouse, BiosKey{}, event}; }
  friend bool operator==(const HostKey&, const HostKey&) = default;
};

struct KeyDecoderOptions {
  // Bytes 0x80 and above start UTF-8 characters when they can; with false
  // every such byte is meta (Alt) of its low seven bits.
  bool Utf8 = true;
  uint32_t EscDelayMs = 40;
};

class KeyDecoder {
 public:
  explicit KeyDecoder(KeyDecoderOptions options = {}) : options_(options) {}

  // Bytes that arrived at nowMs. Decoded keys are appended to out in order.
  void Feed(std::span<const uint8_t> bytes, uint64_t nowMs, std::vector<HostKey>& out);
  // Time has passed: a held-back prefix whose delay has run out is decoded.
  void Tick(uint64_t nowMs, std::vector<HostKey>& out);
  // When Tick must be called next, while bytes are held back.
  std::optional<uint64_t> DeadlineMs() const;

  // Longest prefix held back; a longer one is garbage and is dropped.
  static constexpr size_t MaxHeld = 64;

 private:
  void DecodeHeld(bool timedOut, std::vector<HostKey>& out);

  KeyDecoderOptions options_;
  std::vector<uint8_t> held_;
  uint64_t lastByteMs_ = 0;
};

}  // namespace pc
