// The host key decoder fed arbitrary bytes in arbitrary pieces and at
// arbitrary times. The first byte chooses the options (UTF-8 or meta, and
// the ESC delay). Then each piece is a control byte (low 4 bits: length
// 0-15; high 4 bits: milliseconds since the piece before, in steps of 8)
// and that many bytes. Whatever the bytes, the decoder must hold back no
// more than one delay's worth: a Tick at the deadline it names must leave
// nothing held, and the keys it makes must be keys a PC keyboard has.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/FuzzMachine.h"
#include "platform/host/KeyDecoder.h"

namespace {

using fuzzsupport::Fail;

void CheckKeys(const std::vector<pc::HostKey>& keys) {
  for (const pc::HostKey& k : keys) {
    if (k.What == pc::HostKey::Kind::Key && k.Key.Ascii == 0 && k.Key.Scan == 0) {
      Fail("a key with neither character nor scan code");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  pc::KeyDecoderOptions options;
  options.Utf8 = (data[0] & 0x80) == 0;
  options.EscDelayMs = 1 + (data[0] & 0x7F);
  pc::KeyDecoder decoder(options);
  std::vector<pc::HostKey> keys;
  uint64_t now = 1'000;
  size_t i = 1;
  while (i < size) {
    const uint8_t control = data[i++];
    const size_t length = std::min<size_t>(control & 0x0F, size - i);
    now += (control >> 4) * 8u;
    decoder.Tick(now, keys);
    decoder.Feed(std::span<const uint8_t>(data + i, length), now, keys);
    i += length;
    if (const auto deadline = decoder.DeadlineMs()) {
      if (*deadline > now + options.EscDelayMs) Fail("a deadline beyond one delay", *deadline - now);
    }
  }
  // The user stops typing: by the deadline everything has been decoded.
  if (const auto deadline = decoder.DeadlineMs()) {
    decoder.Tick(*deadline, keys);
    if (decoder.DeadlineMs()) Fail("bytes still held after their deadline");
  }
  CheckKeys(keys);
  return 0;
}
