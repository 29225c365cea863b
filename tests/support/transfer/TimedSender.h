#pragma once
// A plain Xmodem / Xmodem-1K / Ymodem sender on a test wire, with a settable
// wait for each answer: the kind of sender small embedded programs and tio
// are, which wait a second or less for an ACK and then send again.
//
// How it works
// - It writes at the pace of a line: one byte every ByteMicros of the
//   virtual clock. A write is over when the last byte has been taken by the
//   UART; only then does the sender read what came back, in order, and only
//   then does its wait for an answer start.
// - It starts on the receiver's 'C' (CRC) or NAK (checksum). On ACK it sends
//   the next block, on NAK it sends the same block at once, and when its
//   wait runs out it sends the same block again. Other bytes are ignored.
//   Twenty failures in a row for one block and it gives up, as senders do.
// - After the last block: EOT, again on NAK or when the wait runs out, until
//   ACK. Ymodem: a header block 0 first, then (after the header's ACK) a
//   wait for 'C' before block 1; after each file's EOT another 'C', then
//   the empty header block 0, which ends the batch when it is acknowledged.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/DosClock.h"
#include "platform/backends/TestWire.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

struct TimedSenderSetup {
  int64_t AnswerWaitMs = 1000;  // how long an answer is waited for
  int64_t ByteMicros = 521;     // 19200 bit/s
  uint16_t BlockSize = 128;     // 1024: STX blocks (the last piece of a file too)
  bool Batch = false;           // Ymodem: header, data, EOT, closing header
  std::string Name = "file.bin";  // Ymodem header name
  int RetryLimit = 20;          // failures in a row for one block
};

class TimedSender {
 public:
  TimedSender(pc::TestWire& wire, const pc::VirtualClock& clock, TimedSenderSetup setup, Bytes file);
  ~TimedSender();
  TimedSender(const TimedSender&) = delete;
  TimedSender& operator=(const TimedSender&) = delete;

  bool Finished() const { return phase_ == Phase::Done; }
  bool GaveUp() const { return phase_ == Phase::GaveUp; }
  bool Cancelled() const { return phase_ == Phase::Cancelled; }
  int Resends() const { return resends_; }
  // Data blocks acknowledged so far.
  int Acked() const { return acked_; }
  // Virtual ms at which the batch (or the EOT) was acknowledged.
  int64_t FinishedAtMs() const { return finishedAtMs_; }

 private:
  enum class Phase : uint8_t { AwaitStart, Data, End, AwaitDataStart, AwaitCloseStart, Closing, Done, GaveUp, Cancelled };
  void OnPump();
  void OnAnswer(uint8_t b) { input_.push_back(b); }
  void Write(Bytes bytes);
  void SendCurrent();
  void Resend();
  void Take(uint8_t b);
  Bytes Block(uint8_t number, const uint8_t* data, uint16_t size) const;
  Bytes Header(bool closing) const;

  pc::TestWire& wire_;
  const pc::VirtualClock& clock_;
  TimedSenderSetup setup_;
  Bytes file_;
  Phase phase_ = Phase::AwaitStart;
  bool crc_ = true;
  bool header_ = false;  // the block in hand is a header block 0
  size_t next_ = 0;      // offset of the data block in hand
  uint8_t number_ = 1;
  Bytes out_;            // bytes still to write
  size_t written_ = 0;
  int64_t dueMicros_ = 0;
  bool writing_ = false;
  int64_t waitEndsMs_ = -1;
  std::vector<uint8_t> input_;
  int failures_ = 0;
  int cans_ = 0;
  int resends_ = 0;
  int acked_ = 0;
  int64_t finishedAtMs_ = -1;
};

}  // namespace testsupport
