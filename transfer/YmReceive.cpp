// The batch receiver: header after header, each file's data through the
// buffer into a newly created file, cut to its announced size.
//
// A file is created only where no entry of its name exists (a dangling
// symlink counts), by a create that fails rather than follow or replace an
// entry that appeared after the test, so a batch can never overwrite
// anything. A header that cannot be stored is refused as a failed create is:
// the header is acknowledged and the exchange is cancelled at the first data
// prompt.
#include <cstring>
#include <optional>
#include <string>

#include "platform/dos/DosFiles.h"
#include "serial/Com.h"
#include "transfer/Channel.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/private/XmInternal.h"
#include "transfer/Xmodem.h"
#include "transfer/private/YmHeader.h"
#include "transfer/private/YmIncoming.h"
#include "transfer/private/YmInternal.h"

namespace {

// One file of the batch while it is received.
struct Incoming : YmIncoming {
  int64_t Received = 0;  // data bytes of the blocks accepted
};

// While the data is still coming, a failed write cancels the exchange at
// the next prompt.
void WriteOutOrCancel(uint16_t port, const YmBuffer& buf, Incoming& in) {
  if (!YmWriteOut(buf.Data, in)) XferForceAbort(port);
}

// The data bytes received, the last block's filling past the announced
// size not counted.
int64_t ReceivedOfSize(const YmHeaderInfo& h, const Incoming& in) {
  return h.Size && *h.Size < in.Received ? *h.Size : in.Received;
}

// How finishing a file went.
enum class Finished : uint8_t {
  Stored,
  Short,   // the data ended before the size announced: deleted, the batch goes on
  Failed,  // a write, the cut or the close failed: deleted, the exchange is cancelled
};

// At the sender's EOT, before it is acknowledged: the rest of the data, the
// cut to the announced size, the close. A file that could not be finished
// is deleted rather than left looking complete; a failure to store it
// cancels the exchange, so the sender does not take it for delivered. The
// announced size only takes the last block's filling off: data that ends
// before it is a file that did not come whole, which the sender sent as it
// meant to.
Finished Finish(const YmBuffer& buf, const YmHeaderInfo& h, Incoming& in) {
  if (!YmWriteOut(buf.Data, in)) {
    YmDiscard(in);
    return Finished::Failed;
  }
  if (h.Size && *h.Size > in.Stored) {
    YmFault(in, YmFileCause::DataShort);
    YmDiscard(in);
    return Finished::Short;
  }
  if (h.Size) {
    Seek(in.File, *h.Size);
    Truncate(in.File);
    in.Stored = *h.Size;
  }
  Close(in.File);
  if (const uint16_t code = IOResult(); code != 0) {
    YmFault(in, YmFileCause::NotWritten, code);
    YmDiscard(in);
    return Finished::Failed;
  }
  pc::ForgetAtExit(in.File);
  in.Created = false;
  return Finished::Stored;
}

// The file's finish as the receiver's end check: done once, at the EOT.
struct FinishAtEnd {
  const YmBuffer& Buf;
  const YmHeaderInfo& Header;
  Incoming& In;
  std::optional<Finished> Outcome;
  static bool Check(void* self) {
    auto& f = *static_cast<FinishAtEnd*>(self);
    if (!f.Outcome) f.Outcome = f.In.Created ? Finish(f.Buf, f.Header, f.In) : Finished::Failed;
    return *f.Outcome != Finished::Failed;
  }
};

// Receives the data of one file after its header. XferEndOfTransmission is
// the normal end.
XferResult ReceiveData(uint16_t port, const YmBuffer& buf, Incoming& in) {
  uint8_t response = CrcRequest;
  uint16_t count = 0;
  XferResult r = XferOk;
  do {
    // A block of up to 1024 bytes must fit: a sender that mixes block sizes
    // can leave less room than that before the buffer is full.
    if (buf.Size - in.Fill < LongBlockSize) WriteOutOrCancel(port, buf, in);
    r = XmReceiveBlock(port, buf.Data + in.Fill, count, XmByteTimeoutUnits, response);
    if (r == XferOk) {
      in.Received += count;
      in.Fill = static_cast<uint16_t>(in.Fill + count);
      if (in.Fill == buf.Size) WriteOutOrCancel(port, buf, in);
    }
  } while (r == XferOk || r == XferDuplicate);
  return r;
}

bool EndBatch(uint16_t port, YmBuffer& buf, bool result) {
  XferSetBatch(port, false);
  YmReleaseBuffer(buf);
  XferRestart(port);
  return result;
}

}  // namespace

bool YmReceiveFiles(uint16_t port) {
  if (!XferPortValid(port)) return false;
  pc::IoCheckingScope unchecked(false);
  IOResult();
  YmBuffer buf;
  if (!YmTakeBuffer(buf)) return false;

  for (;;) {
    XferSetBatch(port, true);
    std::memset(buf.Data, 0, YmHeaderSize);
    uint8_t response = CrcRequest;
    uint16_t count = 0;
    XferResult r = XmReceiveBlock(port, buf.Data, count, XmByteTimeoutUnits, response);
    if (r != XferOk) return EndBatch(port, buf, false);

    const YmHeaderInfo h = YmReadHeader(buf.Data);
    if (h.Kind == YmHeaderKind::EndOfBatch) {
      EndBatch(port, buf, true);
      ComPutChar(ComPortOf(port), ACK);
      return true;
    }

    YmFileReport report{h.Name, h.Sent, h.Size ? *h.Size : -1, 0, YmFileResult::Refused};
    Incoming in;
    const bool created = YmCreateFile(port, h, in, report, YmCreate::New);
    if (!created) XferForceAbort(port);

    // The header is acknowledged only now that the file exists; then the
    // data comes as one Xmodem reception of its own.
    ComPutChar(ComPortOf(port), ACK);
    XferRestart(port);
    XferSetBatch(port, false);
    FinishAtEnd finish{buf, h, in, std::nullopt};
    XmSetEndCheck(port, created ? FinishAtEnd::Check : nullptr, &finish);
    r = ReceiveData(port, buf, in);
    XmSetEndCheck(port, nullptr, nullptr);
    if (r != XferEndOfTransmission || !created) {
      YmDiscard(in);
      if (created) report.Result = YmFileResult::Failed;
      YmFault(in, YmFileCause::Exchange);
      report.Moved = ReceivedOfSize(h, in);
      report.Cause = in.Cause;
      report.Exchange = r;
      report.IoCode = in.IoCode;
      YmReport(port, report);
      return EndBatch(port, buf, false);
    }
    FinishAtEnd::Check(&finish);  // done at the EOT already
    const bool whole = finish.Outcome == Finished::Stored;
    report.Result = whole ? YmFileResult::Received : YmFileResult::Failed;
    report.Moved = whole ? in.Stored : ReceivedOfSize(h, in);
    report.Cause = in.Cause;
    report.IoCode = in.IoCode;
    XferRestart(port);
    YmReport(port, report);
  }
}
