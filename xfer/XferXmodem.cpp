#include "xfer/XferXmodem.h"

#include <cstring>

#include "platform/dos/DosFiles.h"
#include "xfer/XferSession.h"
#include "transfer/Channel.h"
#include "transfer/TransferBuffer.h"
#include "transfer/XmReceiveFile.h"
#include "transfer/Xmodem.h"

namespace xfertool {

namespace {

std::string DosProblem(const char* what, const std::string& path, uint16_t code) {
  return std::string(what) + " " + path + ": " + pc::DosErrorText(code);
}

// The received file: each write checked, the first failure kept as the
// problem.
struct ReceivedFile final : XmFileSink {
  ReceivedFile(const std::string& path, std::string& problem) : Path(path), Problem(problem) {
    Assign(Rec, path);
  }
  bool Write(const uint8_t* data, uint32_t n) override {
    uint32_t written = 0;
    BlockWrite(Rec, data, n, &written);
    const uint16_t code = IOResult();
    if (code == 0 && written == n) return true;
    if (Problem.empty()) Problem = "cannot write " + Path + ": " + pc::ShortWriteText(code);
    return false;
  }
  // Puts the whole file in place before the sender hears of its end.
  bool Seal() override {
    if (!Problem.empty()) return false;  // an earlier write failed
    pc::ForgetAtExit(Rec);
    CommitStaged(Rec);
    if (const uint16_t code = IOResult(); code != 0) {
      if (Problem.empty()) Problem = DosProblem("cannot put in place", Path, code);
      return false;
    }
    Committed = true;
    return true;
  }

  FileRec Rec;
  bool Committed = false;
  const std::string& Path;
  std::string& Problem;
};

}  // namespace

XferOutcome SendFileXmodem(uint16_t port, const std::string& path, uint16_t blockSize) {
  XferOutcome out;
  TransferBuffer buffer;
  if (buffer.Size == 0) {
    out.Problem = "no room for a transfer buffer";
    return out;
  }
  pc::IoCheckingScope unchecked(false);
  FileRec f;
  Assign(f, path);
  FileMode = FileModeReadOnly;
  Reset(f, 1);
  if (const uint16_t code = IOResult(); code != 0) {
    out.Problem = DosProblem("cannot open", path, code);
    return out;
  }
  XferSetLongBlocks(port, blockSize == LongBlockSize);

  XferResult result = XferOk;
  uint32_t got = 1;
  while (got > 0 && result == XferOk) {
    std::memset(buffer.Data, 0, buffer.Size);  // the last block's filling
    BlockRead(f, buffer.Data, buffer.Size, &got);
    if (const uint16_t code = IOResult(); code != 0) {
      out.Problem = DosProblem("cannot read", path, code);
      XferForceAbort(port);  // the next block cancels the exchange
    }
    uint32_t left = got;
    const uint8_t* p = buffer.Data;
    while (left > 0 && result == XferOk) {
      result = XmSendBlock(port, p);
      if (result == XferOk) out.Bytes += left > blockSize ? blockSize : left;
      left = left > blockSize ? left - blockSize : 0;
      p += blockSize;
    }
    if (got < buffer.Size) got = 0;  // a short read was the end of the file
  }
  if (result == XferOk && !out.Problem.empty()) {
    result = XmSendBlock(port, buffer.Data);  // polls the abort hook: cancels
  } else if (result == XferOk) {
    result = XmSendEnd(port);
    if (result == XferAborted && WhyStopped() == StopCause::HungUp) {
      // Every block was acknowledged; only the answer to the end is missing.
      result = XferOk;
      out.Note = "the line hung up before the receiver confirmed the end";
    }
  }
  Close(f);
  IOResult();
  out.Result = result;
  out.Done = result == XferOk && out.Problem.empty();
  return out;
}

XferOutcome ReceiveFileXmodem(uint16_t port, const std::string& path, uint8_t start) {
  XferOutcome out;
  TransferBuffer buffer;
  if (buffer.Size == 0) {
    out.Problem = "no room for a transfer buffer";
    return out;
  }
  pc::IoCheckingScope unchecked(false);
  ReceivedFile file(path, out.Problem);
  // The data goes aside and takes the place of whatever file the name
  // gives only once it is whole; until then that file is not touched.
  RewriteStaged(file.Rec, 1);
  bool open = true;
  if (const uint16_t code = IOResult(); code != 0) {
    out.Problem = DosProblem("cannot create", path, code);
    open = false;
    XferForceAbort(port);  // the first prompt cancels
  } else {
    pc::EraseAtExit(file.Rec);  // an end by a signal deletes the staged file only
  }
  const XmFileReceived received = XmReceiveFile(port, buffer, start, open ? &file : nullptr);
  out.Result = received.Result;
  out.Done = received.Complete && file.Committed;
  if (received.Result == XferEndOfTransmission && XmEndedByOneEot(port)) {
    out.Note = std::string("the sender sent one EOT after its last block, then ") +
               (WhyStopped() == StopCause::HungUp ? "hung up" : "fell silent") +
               "; every block was acknowledged, the file is kept";
  }
  if (open && !file.Committed) {
    pc::ForgetAtExit(file.Rec);
    Close(file.Rec);
    IOResult();
    Erase(file.Rec);
    IOResult();
  }
  out.Bytes = received.Kept;  // the bytes that came, kept or not
  return out;
}

}  // namespace xfertool
