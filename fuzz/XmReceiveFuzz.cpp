// XmReceiveBlock fed arbitrary bytes on the line. The first input byte
// chooses the reception: bit 0 CRC ('C') or checksum (NAK), bit 1 batch
// numbering from block 0, bit 2 a per-byte wait of 1 or 2 units. The rest
// is the "sender's" replies to the receiver's prompts (fuzz/FuzzMachine.h).
//
// The receiver is called as its callers call it, with one Response carried
// from call to call, until a result ends the exchange. The buffer is exactly
// 1024 bytes on the heap, so a block written past it is an ASan report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "fuzz/FuzzMachine.h"
#include "transfer/Channel.h"
#include "transfer/Xmodem.h"

namespace {

constexpr uint8_t CrcBit = 0x01;
constexpr uint8_t BatchBit = 0x02;
constexpr uint8_t ShortWaitBit = 0x04;
constexpr uint16_t BufferSize = LongBlockSize;

bool EndsExchange(XferResult r) { return r != XferOk && r != XferDuplicate; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  fuzzsupport::FuzzMachine machine(std::span<const uint8_t>(data + 1, size - 1));
  using fuzzsupport::Port;

  XferSetBatch(Port, (mode & BatchBit) != 0);
  XferRestart(Port);
  uint8_t response = (mode & CrcBit) ? 'C' : NAK;
  const int16_t timeout = (mode & ShortWaitBit) ? 1 : 2;
  auto buffer = std::make_unique<uint8_t[]>(BufferSize);

  // Every accepted or repeated block needs at least 132 input bytes, so the
  // number of calls is bounded by the input.
  const size_t maxCalls = size / 132 + 2;
  XferResult r = XferOk;
  for (size_t call = 0; call <= maxCalls; ++call) {
    uint16_t count = 0xFFFF;
    r = XmReceiveBlock(Port, buffer.get(), count, timeout, response);
    if (fuzzsupport::Verbose()) std::fprintf(stderr, "call %zu: result %d count %u\n", call, r, count);
    if (r == XferOk && count != 128 && count != 1024) fuzzsupport::Fail("bad Count", count);
    if (EndsExchange(r)) break;
    if (call == maxCalls) fuzzsupport::Fail("more blocks than the input can hold", call);
  }
  if (!EndsExchange(r)) fuzzsupport::Fail("the exchange did not end", r);
  if (r == XferFailed || r == XferStartFailed) fuzzsupport::Fail("a valid start was refused", r);
  machine.Finish(fuzzsupport::UserGivesUpMs + fuzzsupport::AfterGivingUpMs);
  return 0;
}
