// The Zmodem sender: "rz\r" and ZRQINIT until ZRINIT, then each matching
// file as ZFILE, streamed data from the position the receiver asks for, and
// ZEOF; ZFIN and "OO" end the batch.
//
// The data goes out as one ZDATA frame of subpackets that need no answer
// (ZCRCG, the last ZCRCE), queued into the send ring as fast as it drains.
// Between subpackets the sender looks, without waiting, at what has come
// back: a ZRPOS sends it back to the position asked for with subpackets of
// half the length (they grow again after a run of good ones), ZSKIP drops
// the file, five CANs end everything. A receiver that announced a buffer
// size gets ZCRCW, and is waited for, each time that much has gone.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos/DosFiles.h"
#include "transfer/Channel.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/private/XmInternal.h"
#include "transfer/private/YmHeader.h"
#include "transfer/private/ZmFileInfo.h"
#include "transfer/private/ZmInternal.h"
#include "transfer/private/ZmLine.h"

namespace {

using namespace zm;

constexpr uint8_t OrdinaryFiles = 0;
constexpr uint16_t ByteRecords = 1;
constexpr uint8_t RzCommand[] = {'r', 'z', '\r'};
constexpr uint8_t OverAndOut[] = {'O', 'O'};
constexpr uint16_t GoodRunToGrow = 8;  // good subpackets in a row before the length doubles
constexpr uint16_t FinTries = 3;

uint8_t packet[SubpacketMost];

enum class Outcome : uint8_t { Sent, Skipped, Ended };

// A receiver that takes a whole stream is still asked (ZCRCQ) how far it
// has got every QuerySpacing bytes, and the data goes no more than
// StreamWindow ahead of its answer: on a line that holds much (pipes,
// relays, buffers of the host) a loss then costs what the window holds, not
// the rest of the file, and a line that holds little never waits for it.
constexpr uint32_t QuerySpacing = 4096;
constexpr uint32_t StreamWindow = 16384;

struct Sender {
  uint16_t Port;
  Link L;
  uint32_t Window = 0;  // the receiver's buffer; 0: it takes a whole stream
  uint32_t Acked = 0;   // the position its last ZACK named
  size_t SubLen = SubpacketLong;
  XferResult End = XferOk;
};

bool OpenReadable(FileRec& f, const std::string& path, uint16_t& code) {
  Assign(f, path);
  const uint8_t mode = FileMode;
  FileMode = FileModeReadOnly;
  Reset(f, ByteRecords);
  FileMode = mode;
  code = IOResult();
  return code == 0;
}

void CloseQuietly(FileRec& f) {
  Close(f);
  IOResult();
}

bool Abandon(Sender& s, XferResult why) {
  SendCancel(s.L);
  s.End = why;
  return false;
}

// Throws away what has come back and is still waiting (a receiver's
// repeated ZRINIT), without waiting. False when it held a cancel.
bool DropWaiting(Sender& s) {
  uint8_t b = 0;
  while (TakeWaiting(s.L, b)) {
  }
  return s.L.Cans < CansToCancel;
}

// The file's CRC-32, for a receiver that asks with ZCRC.
uint32_t FileCrc(FileRec& f) {
  Seek(f, 0);
  uint32_t crc = Crc32Start;
  uint32_t got = 0;
  do {
    BlockRead(f, packet, SubpacketLong, &got);
    crc = Crc32Of(packet, got, crc);
  } while (got == SubpacketLong && IOResult() == 0);
  IOResult();
  return ~crc;
}

// What the sender learned from a header that came back while it streams
// or waits.
enum class Heard : uint8_t { Nothing, Resume, Skip, Done, Stop };

struct Back {
  Heard What = Heard::Nothing;
  uint32_t Position = 0;
};

Back Interpret(Sender& s, const Header& h) {
  switch (h.Type) {
    case ZRPOS: return {Heard::Resume, h.Position()};
    case ZSKIP: return {Heard::Skip};
    case ZRINIT: return {Heard::Done};
    case ZFIN:
    case ZABORT:
    case ZCAN:
      s.End = XferAborted;
      return {Heard::Stop};
    default: return {};
  }
}

// Looks at what came back while the data goes, without waiting unless a
// header has begun.
Back LookBack(Sender& s) {
  uint8_t b = 0;
  while (TakeWaiting(s.L, b)) {
    if (b != ZPAD) continue;
    GiveBack(s.L, b);
    Header h;
    const Got g = ReadHeader(s.L, h, FrameByteUnits);
    if (g == Got::Header && h.Type == ZACK) s.Acked = std::max(s.Acked, h.Position());
    if (g == Got::Header) {
      Back back = Interpret(s, h);
      if (back.What != Heard::Nothing && back.What != Heard::Done) return back;
    }
    if (g == Got::Cancelled) break;
  }
  if (s.L.Cans >= CansToCancel) {
    s.End = XferAborted;
    return {Heard::Stop};
  }
  return {};
}

// Sends from position until ZEOF is answered. Sent: ZRINIT came after
// ZEOF.
Outcome SendFrom(Sender& s, FileRec& f, uint32_t size, uint32_t position, YmFileReport& report) {
  uint32_t asked = position;
  uint16_t sameAsk = 0;  // ZRPOS for the same position in a row
  for (;;) {
    if (XmPollAbort(s.Port)) return (Abandon(s, XferAborted), Outcome::Ended);
    position = std::min(position, size);
    Seek(f, position);
    IOResult();
    if (!SendBin(s.L, PositionHeader(ZDATA, position))) return (Abandon(s, XferAborted), Outcome::Ended);
    // At the end already (an empty file, a receiver that has it all): an
    // empty subpacket ends the frame, for receivers that wait for one after
    // ZDATA and for those that take ZEOF only after a ZDATA.
    if (position >= size && !SendData(s.L, packet, 0, ZCRCE)) {
      return (Abandon(s, XferAborted), Outcome::Ended);
    }
    uint16_t goodRun = 0;
    uint32_t sinceAck = 0;
    uint32_t sinceQuery = 0;
    s.Acked = position;
    Back back;
    for (bool last = position >= size; !last && back.What == Heard::Nothing;) {
      const auto want = static_cast<uint32_t>(std::min<uint64_t>(s.SubLen, size - position));
      uint32_t got = 0;
      BlockRead(f, packet, want, &got);
      if (const uint16_t code = IOResult(); code != 0) {
        report.Cause = YmFileCause::NotRead;
        report.IoCode = code;
        return (Abandon(s, XferFailed), Outcome::Ended);
      }
      if (got < want) {  // it shrank since the directory search: it ends here
        report.Cause = YmFileCause::Shrank;
        size = position + got;
      }
      last = position + got >= size;
      uint8_t end = last ? ZCRCE : ZCRCG;
      const bool windowFull = s.Window > 0 && sinceAck + got >= s.Window;
      if (windowFull) end = ZCRCW;
      const bool query = !last && s.Window == 0 && sinceQuery + got >= QuerySpacing;
      if (query) end = ZCRCQ;
      sinceQuery = query ? 0 : sinceQuery + got;
      if (!SendData(s.L, packet, got, end)) return (Abandon(s, XferAborted), Outcome::Ended);
      position += got;
      sinceAck += got;
      Progress(s.Port, position);
      if (++goodRun >= GoodRunToGrow && s.SubLen < SubpacketLong) {
        s.SubLen *= 2;
        goodRun = 0;
      }
      if (windowFull) {
        // The frame ended; its ZACK lets the next one go.
        Header h;
        const Got g = ReadHeader(s.L, h, AnswerUnits);
        if (g == Got::Cancelled) return (s.End = XferAborted, Outcome::Ended);
        if (g == Got::Header && h.Type == ZACK) {
          sinceAck = 0;
          if (!last && !SendBin(s.L, PositionHeader(ZDATA, position))) {
            return (Abandon(s, XferAborted), Outcome::Ended);
          }
          continue;
        }
        back = g == Got::Header ? Interpret(s, h) : Back{Heard::Resume, position};
        if (back.What == Heard::Done) back = {Heard::Resume, position};
        continue;
      }
      if (XmPollAbort(s.Port)) return (Abandon(s, XferAborted), Outcome::Ended);
      back = LookBack(s);
      while (back.What == Heard::Nothing && s.Window == 0 && position - s.Acked > StreamWindow) {
        // Too far ahead of the receiver's last answer: wait for the next.
        Header h;
        const Got g = ReadHeader(s.L, h, AnswerUnits);
        if (g == Got::Cancelled) return (s.End = XferAborted, Outcome::Ended);
        if (g == Got::Header && h.Type == ZACK) {
          s.Acked = std::max(s.Acked, h.Position());
        } else if (g == Got::Header) {
          back = Interpret(s, h);
          if (back.What == Heard::Done) back = {};
        } else if (g == Got::TimedOut || g == Got::Garbled) {
          back = {Heard::Resume, s.Acked};  // its answers are lost: from what it had
        } else if (XmPollAbort(s.Port)) {
          return (Abandon(s, XferAborted), Outcome::Ended);
        }
      }
    }

    uint16_t tries = 0;
    while (back.What == Heard::Nothing) {
      if (!SendBin(s.L, PositionHeader(ZEOF, position))) return (Abandon(s, XferAborted), Outcome::Ended);
      for (;;) {
        if (XmPollAbort(s.Port)) return (Abandon(s, XferAborted), Outcome::Ended);
        Header h;
        const Got g = ReadHeader(s.L, h, AnswerUnits);
        if (g == Got::Cancelled) return (s.End = XferAborted, Outcome::Ended);
        if (g == Got::Aborted) continue;
        if (g == Got::Header) back = Interpret(s, h);
        if (g == Got::Header && back.What == Heard::Nothing) continue;  // ZACK and the like
        break;
      }
      if (back.What == Heard::Nothing) {
        ChannelOf(s.Port).Retries = ++tries;
        if (tries > AnswerLimit) return (Abandon(s, XferNoResponse), Outcome::Ended);
      }
    }
    switch (back.What) {
      case Heard::Done: report.Moved = position; return Outcome::Sent;
      case Heard::Skip: return Outcome::Skipped;
      case Heard::Stop: return Outcome::Ended;
      default: break;
    }
    // ZRPOS: back to where the receiver lost the thread.
    CountError(s.Port);
    sameAsk = back.Position == asked ? sameAsk + 1 : 0;
    asked = back.Position;
    ChannelOf(s.Port).Retries = sameAsk;
    if (sameAsk > PositionErrorLimit) return (Abandon(s, XferTooManyErrors), Outcome::Ended);
    s.SubLen = std::max(SubpacketShort, s.SubLen / 2);
    position = back.Position;
  }
}

// The ZFILE and its answers, then the data.
Outcome SendFile(Sender& s, const std::string& dir, const SearchRec& entry, uint32_t filesLeft,
                 int64_t bytesLeft) {
  const std::string path = dir + entry.Name;
  YmFileReport report{path, "", entry.Size, 0, YmFileResult::Skipped};
  FileNameHookOf(s.Port)(s.Port, path);
  FileRec f;
  if (!OpenReadable(f, path, report.IoCode)) {
    report.Cause = YmFileCause::NotRead;
    Report(s.Port, report);
    return Outcome::Skipped;
  }
  const size_t n = BuildFileInfo(entry.Name, entry.Size, entry.HostTime, filesLeft,
                                 bytesLeft, packet, SubpacketLong);
  if (n == 0) {
    CloseQuietly(f);
    report.Cause = YmFileCause::NameTooLong;
    Report(s.Port, report);
    return Outcome::Skipped;
  }
  std::vector<uint8_t> info(packet, packet + n);  // the packet room carries the data later
  report.Result = YmFileResult::Failed;
  Outcome out = Outcome::Ended;
  uint16_t tries = 0;
  bool resend = true;
  bool crossed = false;  // a ZRINIT came since the last ZFILE
  for (;;) {
    if (XmPollAbort(s.Port)) {
      Abandon(s, XferAborted);
      break;
    }
    if (resend) {
      if (!DropWaiting(s)) {
        s.End = XferAborted;
        break;
      }
      if (!SendBin(s.L, FlagsHeader(ZFILE, ZCBIN)) || !SendData(s.L, info.data(), n, ZCRCW)) {
        Abandon(s, XferAborted);
        break;
      }
    }
    resend = true;
    Header h;
    const Got g = ReadHeader(s.L, h, AnswerUnits);
    if (g == Got::Cancelled) {
      s.End = XferAborted;
      break;
    }
    if (g == Got::Aborted) {
      resend = false;
      continue;
    }
    if (g == Got::Header && h.Type == ZRPOS) {
      out = SendFrom(s, f, entry.Size, h.Position(), report);
      break;
    }
    if (g == Got::Header && h.Type == ZSKIP) {
      out = Outcome::Skipped;
      break;
    }
    if (g == Got::Header && h.Type == ZCRC) {
      SendHex(s.L, PositionHeader(ZCRC, FileCrc(f)));
      resend = false;
      continue;
    }
    if (g == Got::Header && Interpret(s, h).What == Heard::Stop) break;
    if (g == Got::Header && h.Type == ZRINIT && !crossed) {
      // The first ZRINIT after a ZFILE most likely crossed it (a receiver
      // answers "rz\r" and ZRQINIT both): sending the ZFILE again would
      // start the file twice. A second one says it was lost.
      crossed = true;
      resend = false;
    } else if (g == Got::Header && h.Type != ZRINIT && h.Type != ZNAK) {
      resend = false;  // a frame with no place here: the answer may still come
    }
    if (resend) crossed = false;
    ChannelOf(s.Port).Retries = ++tries;
    if (tries > AnswerLimit) {
      Abandon(s, XferNoResponse);
      break;
    }
  }
  CloseQuietly(f);
  switch (out) {
    case Outcome::Sent:
      if (report.Cause == YmFileCause::None) report.Result = YmFileResult::Sent;
      break;
    case Outcome::Skipped:
      report.Result = YmFileResult::Skipped;
      break;
    case Outcome::Ended:
      if (report.Cause == YmFileCause::None) report.Cause = YmFileCause::Exchange;
      report.Exchange = s.End;
      break;
  }
  Report(s.Port, report);
  return out;
}

// "rz\r" and ZRQINIT until the receiver's ZRINIT, which says how to send.
bool Start(Sender& s) {
  Put(s.L, RzCommand, sizeof RzCommand);
  for (uint16_t tries = 0; tries < StartTries;) {
    if (XmPollAbort(s.Port)) return Abandon(s, XferStartCancelled);
    SendHex(s.L, PositionHeader(ZRQINIT, 0));
    Header h;
    Got g = Got::Header;
    while ((g = ReadHeader(s.L, h, AnswerUnits)) == Got::Header && h.Type != ZRINIT) {
      if (h.Type == ZCHALLENGE) SendHex(s.L, PositionHeader(ZACK, h.Position()));
    }
    if (g == Got::Cancelled) {
      s.End = XferStartCancelled;
      return false;
    }
    if (g == Got::Header) {
      const uint8_t caps = h.P[ZF0];
      s.L.Crc32Out = (caps & CANFC32) != 0;
      s.L.Escape.Controls = (caps & ESCCTL) != 0;
      s.Window = static_cast<uint32_t>(h.P[ZP0]) | static_cast<uint32_t>(h.P[ZP1]) << 8;
      return true;
    }
    if (g != Got::Aborted) ++tries;
  }
  s.End = XferStartFailed;
  return false;
}

// ZFIN until the receiver's ZFIN, then "OO". A receiver that has gone
// without answering has had its files.
void Finish(Sender& s) {
  for (uint16_t tries = 0; tries < FinTries; ++tries) {
    SendHex(s.L, PositionHeader(ZFIN, 0));
    Header h;
    Got g = Got::Header;
    while ((g = ReadHeader(s.L, h, AnswerUnits)) == Got::Header && h.Type != ZFIN) {
    }
    if (g == Got::Header) {
      Put(s.L, OverAndOut, sizeof OverAndOut);
      return;
    }
    if (g != Got::TimedOut && g != Got::Garbled) return;
  }
}

struct Planned {
  std::string Dir;
  SearchRec Entry;
};

}  // namespace

bool ZmSendBatch(uint16_t port, const std::vector<std::string>& fileSpecs) {
  if (!XferPortValid(port) || !YmSpecsFit(fileSpecs)) return false;
  pc::IoCheckingScope unchecked(false);
  IOResult();
  // The whole list first: ZFILE tells the receiver how much is still to come.
  std::vector<Planned> files;
  bool allMatched = true;
  int64_t total = 0;
  for (const std::string& spec : fileSpecs) {
    SearchRec entry;
    if (FindFirst(spec, OrdinaryFiles, entry) != 0) {
      allMatched = false;
      continue;
    }
    do {
      files.push_back({FSplit(spec).Dir, entry});
      total += entry.Size;
    } while (FindNext(entry) == 0);
  }
  if (files.empty()) return false;

  BeginExchange(port);
  Sender s{port, MakeLink(port)};
  if (!Start(s)) {
    XferRestart(port);
    return false;
  }
  bool allSent = allMatched;
  bool going = true;
  for (size_t i = 0; i < files.size() && going; ++i) {
    const Outcome o = SendFile(s, files[i].Dir, files[i].Entry,
                               static_cast<uint32_t>(files.size() - i), total);
    total -= files[i].Entry.Size;
    allSent = allSent && o == Outcome::Sent;
    going = o != Outcome::Ended;
  }
  if (going) Finish(s);
  XferRestart(port);
  return going && allSent;
}
