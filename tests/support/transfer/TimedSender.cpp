/*
 * A sender run as a state machine by the wire's pump. Received bytes are only queued; the pump
 * first writes out the current block at line pace, then hands the queued answers to Take, which
 * moves the phase on and starts the next write, and lastly checks the answer timeout. The position
 * in the file moves only on an ACK, so a resend rebuilds the same block from unchanged state.
 */
#include "tests/support/transfer/TimedSender.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "transfer/Check.h"
#include "transfer/XferTypes.h"

namespace testsupport {

namespace {
constexpr uint16_t HeaderSize = 128;
}  // namespace

TimedSender::TimedSender(pc::TestWire& wire, const pc::VirtualClock& clock, TimedSenderSetup setup,
                         Bytes file)
    : wire_(wire), clock_(clock), setup_(std::move(setup)), file_(std::move(file)) {
  wire_.OnTransmit = [this](uint8_t b) { OnAnswer(b); };
  wire_.OnPump = [this] { OnPump(); };
}

TimedSender::~TimedSender() {
  wire_.OnTransmit = nullptr;
  wire_.OnPump = nullptr;
}

Bytes TimedSender::Block(uint8_t number, const uint8_t* data, uint16_t size) const {
  Bytes b;
  // With 128 data bytes a block is 133 bytes long under CRC and 132 under the checksum.
  b.push_back(size == 1024 ? STX : SOH);
  b.push_back(number);
  b.push_back(static_cast<uint8_t>(0xFF - number));
  b.insert(b.end(), data, data + size);
  if (crc_) {
    uint16_t crc = 0;
    for (uint16_t i = 0; i < size; ++i) crc = CrcStep(data[i], crc);
    // Two zero bytes are run through to complete the CRC, which then goes out high byte first.
    crc = CrcStep(0, CrcStep(0, crc));
    b.push_back(static_cast<uint8_t>(crc >> 8));
    b.push_back(static_cast<uint8_t>(crc));
  } else {
    uint8_t sum = 0;
    for (uint16_t i = 0; i < size; ++i) sum = SumStep(data[i], sum);
    b.push_back(sum);
  }
  return b;
}

Bytes TimedSender::Header(bool closing) const {
  Bytes data(HeaderSize, 0);
  if (!closing) {
    // Name, a zero byte, then the size in decimal; the rest stays zero. The text has to fit in the
    // 128 bytes. A closing header is all zeros.
    const std::string text = setup_.Name + '\0' + std::to_string(file_.size());
    std::copy(text.begin(), text.end(), data.begin());
  }
  return Block(0, data.data(), HeaderSize);
}

void TimedSender::Write(Bytes bytes) {
  out_ = std::move(bytes);
  written_ = 0;
  writing_ = true;
  dueMicros_ = clock_.ElapsedMs() * 1000;
  // No timeout can run during a write; OnPump sets the end of the wait once the wire is drained.
  waitEndsMs_ = -1;
}

void TimedSender::SendCurrent() {
  if (phase_ == Phase::End) return Write(Bytes{EOT});
  if (header_) return Write(Header(phase_ == Phase::Closing));
  // The last piece is filled up with 0x1A: a 300-byte file in 128-byte blocks ends with 44 data
  // bytes and 84 of filling.
  Bytes data(setup_.BlockSize, 0x1A);
  const size_t n = std::min<size_t>(setup_.BlockSize, file_.size() - next_);
  std::memcpy(data.data(), file_.data() + next_, n);
  Write(Block(number_, data.data(), setup_.BlockSize));
}

void TimedSender::Resend() {
  // With a limit of 20, twenty resends are made and the next failure gives up.
  if (++failures_ > setup_.RetryLimit) {
    phase_ = Phase::GaveUp;
    return;
  }
  ++resends_;
  SendCurrent();
}

// The next piece after an acknowledged one.
void TimedSender::Take(uint8_t b) {
  if (b == CAN) {
    // Two CANs must arrive in a row; any other byte between them resets the count.
    if (++cans_ >= 2) phase_ = Phase::Cancelled;
    return;
  }
  cans_ = 0;
  switch (phase_) {
    case Phase::AwaitStart:
    case Phase::AwaitDataStart:
    case Phase::AwaitCloseStart:
      // NAK counts as a start only at the very beginning, and that first byte fixes CRC or
      // checksum for the whole transfer.
      if (b != CrcRequest && !(b == NAK && phase_ == Phase::AwaitStart)) return;
      if (phase_ == Phase::AwaitStart) crc_ = b == CrcRequest;
      if (phase_ == Phase::AwaitCloseStart) {
        phase_ = Phase::Closing;
        header_ = true;
      } else if (phase_ == Phase::AwaitStart && setup_.Batch) {
        phase_ = Phase::Data;
        header_ = true;
        number_ = 0;
      } else {
        // An empty file has no data blocks, so EOT follows directly.
        phase_ = file_.empty() ? Phase::End : Phase::Data;
        header_ = false;
      }
      failures_ = 0;
      SendCurrent();
      return;
    case Phase::Data:
    case Phase::End:
    case Phase::Closing:
      break;
    default:
      return;
  }
  if (b == NAK) return Resend();
  if (b != ACK) return;  // anything else: the wait goes on
  failures_ = 0;
  if (phase_ == Phase::Closing || (phase_ == Phase::End && !setup_.Batch)) {
    phase_ = Phase::Done;
    finishedAtMs_ = clock_.ElapsedMs();
    return;
  }
  if (phase_ == Phase::End) {
    // Nothing is written here: the closing header waits for another CRC request.
    phase_ = Phase::AwaitCloseStart;
    return;
  }
  if (header_) {
    header_ = false;
    number_ = 1;
    phase_ = Phase::AwaitDataStart;
    return;
  }
  next_ += setup_.BlockSize;
  // Eight bits wide, so block 255 is followed by block 0.
  ++number_;
  ++acked_;
  if (next_ >= file_.size()) phase_ = Phase::End;
  SendCurrent();
}

void TimedSender::OnPump() {
  if (phase_ == Phase::Done || phase_ == Phase::GaveUp || phase_ == Phase::Cancelled) return;
  const int64_t nowMs = clock_.ElapsedMs();
  if (writing_) {
    // Sends every byte already due. At 521 microseconds each, a write begun at 0 ms has sent two
    // bytes by 1 ms (due at 0 and 521); the third is due at 1042.
    while (written_ < out_.size() && dueMicros_ <= nowMs * 1000) {
      wire_.Send(out_[written_++]);
      dueMicros_ += setup_.ByteMicros;
    }
    if (written_ < out_.size() || wire_.Unreceived() > 0) return;
    writing_ = false;
    waitEndsMs_ = nowMs + setup_.AnswerWaitMs;
  }
  // What came back while writing, or since, in order.
  while (!input_.empty() && !writing_) {
    const uint8_t b = input_.front();
    input_.erase(input_.begin());
    Take(b);
    if (phase_ == Phase::Done || phase_ == Phase::GaveUp || phase_ == Phase::Cancelled) return;
  }
  if (writing_) return;
  const bool waitingForStart = phase_ == Phase::AwaitStart || phase_ == Phase::AwaitDataStart ||
                               phase_ == Phase::AwaitCloseStart;
  // Start phases never time out, and an ignored byte does not extend the wait.
  if (!waitingForStart && waitEndsMs_ >= 0 && nowMs >= waitEndsMs_) Resend();
}

}  // namespace testsupport
