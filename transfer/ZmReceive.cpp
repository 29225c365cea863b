// The Zmodem receiver: ZRINIT, then file after file (ZFILE answered by
// ZRPOS or ZSKIP, the streamed data, ZEOF answered by ZRINIT), until ZFIN.
//
// Every prompt (ZRINIT, ZRPOS) goes again when nothing sensible comes for
// one answer wait; the exchange ends after AnswerLimit of them in a row. A
// damaged subpacket is answered at once by ZRPOS for the first byte not yet
// held, and the reader hunts for the sender's next header through whatever
// is still on its way, so a good stream meets no wait and an error costs
// one round trip. Data goes through the transfer buffer into a staged file
// (platform/dos/DosFiles.h) that is renamed to its free name once whole.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/dos/DosFiles.h"
#include "serial/Com.h"
#include "transfer/Channel.h"
#include "transfer/TransferBuffer.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/private/XmInternal.h"
#include "transfer/private/YmIncoming.h"
#include "transfer/private/ZmFileInfo.h"
#include "transfer/private/ZmInternal.h"
#include "transfer/private/ZmLine.h"

namespace {

using namespace zm;

constexpr uint8_t ReceiverCaps = CANFDX | CANOVIO | CANFC32;
constexpr uint32_t PositionMost = INT32_MAX;
// Data past the announced size is not stored; a sender that goes this far
// past it is not sending the file it announced.
constexpr uint32_t SurplusMost = 1u << 20;
constexpr uint8_t Over = 'O';

uint8_t packet[SubpacketMost];  // one subpacket as it came

enum class Step : uint8_t { NextFile, Finished, Ended };
enum class DataStep : uint8_t { HeaderNext, Resync, Ended };

struct Receiver {
  uint16_t Port;
  Link L;
  const TransferBuffer& Buf;
  XferResult End = XferOk;  // why the exchange ended, once it has
};

// One file while it is received.
struct Incoming : YmIncoming {
  std::optional<int64_t> Size;  // at most 2^31 - 1 (transfer/private/ZmFileInfo.h)
  std::optional<int64_t> ModTime;  // the sender's time of last change, if it gave one
  uint32_t Pos = 0;             // bytes received in order: the next one asked for
};

Header Rinit() { return FlagsHeader(ZRINIT, ReceiverCaps); }

// Ends the exchange from this side: the cancel goes out.
bool Abandon(Receiver& r, XferResult why) {
  SendCancel(r.L);
  r.End = why;
  return false;
}

// Keeps a subpacket's bytes up to the announced size. False when a write
// failed.
bool Keep(const Receiver& r, Incoming& in, const uint8_t* data, size_t n) {
  if (in.Size && in.Pos + n > static_cast<uint32_t>(*in.Size)) {
    n = in.Pos >= static_cast<uint32_t>(*in.Size) ? 0 : *in.Size - in.Pos;
  }
  while (n > 0) {
    const size_t room = r.Buf.Size - in.Fill;
    const size_t take = std::min(room, n);
    std::memcpy(r.Buf.Data + in.Fill, data, take);
    in.Fill = static_cast<uint16_t>(in.Fill + take);
    data += take;
    n -= take;
    if (in.Fill == r.Buf.Size && !YmWriteOut(r.Buf.Data, in)) return false;
  }
  return true;
}

// After ZEOF at the position reached: the rest written, the size checked,
// the staged file put in place.
bool FinishFile(const Receiver& r, Incoming& in) {
  if (!YmWriteOut(r.Buf.Data, in)) {
    YmDiscard(in);
    return false;
  }
  if (in.Size && *in.Size > in.Stored) {
    YmFault(in, YmFileCause::DataShort);
    YmDiscard(in);
    return false;
  }
  // The file keeps the sender's time of last change, as rz keeps it; a
  // time the file system will not take costs the file nothing. A time of 0
  // is a sender's way of giving none.
  if (in.ModTime && *in.ModTime > 0) {
    SetFTime(in.File, *in.ModTime);
    IOResult();
  }
  pc::ForgetAtExit(in.File);
  // The name was free when the file began; an entry that took it since
  // is not replaced. Deletes the staged file itself when it fails.
  CommitStagedNew(in.File);
  in.Created = false;
  if (const uint16_t code = IOResult(); code != 0) {
    YmFault(in, code == pc::DosFileExists ? YmFileCause::NameTaken : YmFileCause::NotWritten, code);
    return false;
  }
  return true;
}

// The batch's end: our ZFIN, and the sender's "OO" if it comes soon.
void FinishBatch(Receiver& r) {
  SendHex(r.L, PositionHeader(ZFIN, 0));
  uint8_t b = 0;
  for (int i = 0; i < 2 && GetByte(r.L, FinishUnits, b) && b == Over; ++i) {
  }
}

void Ask(Receiver& r, Header& prompt, uint32_t position) {
  prompt = PositionHeader(ZRPOS, position);
  SendHex(r.L, prompt);
}

// The subpackets of one ZDATA frame from `from`, at or before the position
// held: what is held already is checked and passed over, so a sender that
// went back twice (a ZRPOS of ours came to it twice) costs no further
// ZRPOS.
DataStep ReceiveData(Receiver& r, Incoming& in, uint32_t from, uint16_t& failures, Header& prompt) {
  for (;;) {
    size_t n = 0;
    uint8_t end = 0;
    const Got g = ReadData(r.L, packet, SubpacketMost, n, end);
    if (g == Got::Cancelled || g == Got::Aborted) {
      r.End = XferAborted;
      return g == Got::Aborted ? DataStep::Resync : DataStep::Ended;
    }
    if (g != Got::Data) {
      CountError(r.Port);
      ++failures;
      Ask(r, prompt, in.Pos);
      return DataStep::Resync;
    }
    const size_t held = std::min<size_t>(in.Pos - from, n);
    from += static_cast<uint32_t>(held);
    const uint8_t* fresh = packet + held;
    n -= held;
    if (n > 0) from += static_cast<uint32_t>(n);
    const uint32_t limit = in.Size ? static_cast<uint32_t>(*in.Size) + SurplusMost : PositionMost;
    if (n > limit - std::min(in.Pos, limit)) {
      YmFault(in, YmFileCause::Exchange);
      Abandon(r, XferFailed);
      return DataStep::Ended;
    }
    if (!Keep(r, in, fresh, n)) {
      Abandon(r, XferFailed);
      return DataStep::Ended;
    }
    in.Pos += static_cast<uint32_t>(n);
    failures = 0;
    ChannelOf(r.Port).Retries = 0;
    Progress(r.Port, in.Pos);
    if (end == ZCRCQ || end == ZCRCW) SendHex(r.L, PositionHeader(ZACK, in.Pos));
    if (end == ZCRCW || end == ZCRCE) return DataStep::HeaderNext;
    if (XmPollAbort(r.Port)) return DataStep::Resync;  // the header loop cancels
  }
}

// One file, from its ZFILE to the ZRINIT after its ZEOF (or its ZSKIP).
Step ReceiveFile(Receiver& r, const FileInfo& info) {
  const YmHeaderInfo& h = info.Take;
  YmFileReport report{h.Name, h.Sent, h.Size ? *h.Size : -1, 0, YmFileResult::Refused};
  Incoming in;
  in.Size = h.Size;
  in.ModTime = info.ModTime;
  if (!YmCreateFile(r.Port, h, in, report, YmCreate::Staged)) {
    report.Cause = in.Cause;
    report.IoCode = in.IoCode;
    Report(r.Port, report);
    SendHex(r.L, PositionHeader(ZSKIP, 0));
    return Step::NextFile;
  }
  report.Result = YmFileResult::Failed;
  auto fail = [&](XferResult why, Step step) {
    YmDiscard(in);
    YmFault(in, YmFileCause::Exchange);
    report.Moved = in.Pos;
    report.Cause = in.Cause;
    report.Exchange = why;
    report.IoCode = in.IoCode;
    Report(r.Port, report);
    return step;
  };

  Progress(r.Port, 0);
  Header prompt;
  Ask(r, prompt, 0);
  uint16_t unanswered = 0;
  uint16_t failures = 0;  // in a row at the position held
  bool answered = false;  // a ZDATA came since the last ZRPOS
  for (;;) {
    if (XmPollAbort(r.Port)) return fail(XferAborted, (Abandon(r, XferAborted), Step::Ended));
    if (failures > PositionErrorLimit) {
      return fail(XferTooManyErrors, (Abandon(r, XferTooManyErrors), Step::Ended));
    }
    Header got;
    const Got g = ReadHeader(r.L, got, AnswerUnits);
    if (g == Got::Cancelled) return fail(XferAborted, Step::Ended);
    if (g == Got::Aborted) continue;
    if (g != Got::Header) {
      if (g == Got::Garbled) CountError(r.Port);
      if (++unanswered > AnswerLimit) return fail(XferNoResponse, (Abandon(r, XferNoResponse), Step::Ended));
      ChannelOf(r.Port).Retries = unanswered;
      SendHex(r.L, prompt);
      continue;
    }
    switch (got.Type) {
      case ZDATA: {
        if (got.Position() > in.Pos) {  // data before it went astray: ask for it
          CountError(r.Port);
          ++failures;
          Ask(r, prompt, in.Pos);
          answered = false;
          break;
        }
        unanswered = 0;
        answered = true;
        const DataStep d = ReceiveData(r, in, got.Position(), failures, prompt);
        if (d == DataStep::Ended) return fail(r.End, Step::Ended);
        if (d == DataStep::Resync) answered = false;
        break;
      }
      case ZEOF:
        if (got.Position() != in.Pos) {
          // Data before it went astray. Unless a ZRPOS for it is on its way
          // still unanswered: then this ZEOF was sent before it arrived.
          if (answered || prompt.Position() != in.Pos) {
            CountError(r.Port);
            ++failures;
            Ask(r, prompt, in.Pos);
            answered = false;
          }
          break;
        }
        {
          const bool whole = FinishFile(r, in);
          report.Result = whole ? YmFileResult::Received : YmFileResult::Failed;
          report.Moved = whole ? in.Stored : in.Pos;
          report.Cause = in.Cause;
          report.IoCode = in.IoCode;
          Report(r.Port, report);
        }
        SendHex(r.L, Rinit());
        return Step::NextFile;
      case ZFIN:
        FinishBatch(r);
        return fail(XferEndOfTransmission, Step::Finished);
      case ZABORT:
        SendHex(r.L, PositionHeader(ZFIN, 0));
        return fail(XferAborted, Step::Ended);
      case ZCAN:
        return fail(XferAborted, Step::Ended);
      default:  // ZFILE again (our ZRPOS was lost), or a frame that has no place here
        if (++unanswered > AnswerLimit) return fail(XferFailed, (Abandon(r, XferFailed), Step::Ended));
        SendHex(r.L, prompt);
        break;
    }
  }
}

bool ReceiveBatch(Receiver& r) {
  const Header prompt = Rinit();
  SendHex(r.L, prompt);
  uint16_t unanswered = 0;
  for (;;) {
    if (XmPollAbort(r.Port)) return Abandon(r, XferAborted);
    Header h;
    const Got g = ReadHeader(r.L, h, AnswerUnits);
    if (g == Got::Cancelled) return false;
    if (g == Got::Aborted) continue;
    if (g != Got::Header) {
      if (g == Got::Garbled) CountError(r.Port);
      if (++unanswered > AnswerLimit) return Abandon(r, XferNoResponse);
      SendHex(r.L, prompt);
      continue;
    }
    size_t n = 0;
    uint8_t end = 0;
    switch (h.Type) {
      case ZFILE: {
        const Got d = ReadData(r.L, packet, SubpacketMost, n, end);
        if (d == Got::Cancelled) return false;
        if (d != Got::Data) {
          CountError(r.Port);
          if (++unanswered > AnswerLimit) return Abandon(r, XferTooManyErrors);
          SendHex(r.L, PositionHeader(ZNAK, 0));
          break;
        }
        unanswered = 0;
        const Step s = ReceiveFile(r, ReadFileInfo(packet, n));
        if (s == Step::Finished) return true;
        if (s == Step::Ended) return false;
        break;
      }
      case ZSINIT: {
        const Got d = ReadData(r.L, packet, SubpacketMost, n, end);
        if (d == Got::Cancelled) return false;
        if (d == Got::Data) r.L.Escape.Controls = (h.P[ZF0] & TESCCTL) != 0;
        SendHex(r.L, d == Got::Data ? PositionHeader(ZACK, 1) : PositionHeader(ZNAK, 0));
        break;
      }
      case ZFIN:
        FinishBatch(r);
        return true;
      case ZFREECNT:
        SendHex(r.L, PositionHeader(ZACK, 0));  // 0: the room is not known
        break;
      case ZABORT:
        SendHex(r.L, PositionHeader(ZFIN, 0));
        return false;
      case ZCAN:
        return false;
      default:  // ZRQINIT, a command, or what is left of a skipped file
        if (++unanswered > AnswerLimit) return Abandon(r, XferFailed);
        SendHex(r.L, prompt);
        break;
    }
  }
}

}  // namespace

bool ZmReceiveFiles(uint16_t port) {
  if (!XferPortValid(port)) return false;
  pc::IoCheckingScope unchecked(false);
  IOResult();
  const TransferBuffer buf;
  if (buf.Data == nullptr) return false;
  BeginExchange(port);
  Receiver r{port, MakeLink(port), buf};
  const bool done = ReceiveBatch(r);
  XferRestart(port);
  return done;
}
