#include "xfer/XferXmodem.h"

#include <cstring>

#include "platform/dos/DosFiles.h"
#include "transfer/Channel.h"
#include "transfer/TransferBuffer.h"
#include "transfer/Xmodem.h"

namespace xfertool {

namespace {

std::string DosProblem(const char* what, const std::string& path, uint16_t code) {
  return std::string(what) + " " + path + ": " + pc::DosErrorText(code);
}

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
  FileRec f;
  Assign(f, path);
  Rewrite(f, 1);
  bool open = true;
  if (const uint16_t code = IOResult(); code != 0) {
    out.Problem = DosProblem("cannot create", path, code);
    open = false;
    XferForceAbort(port);  // the first prompt cancels
  }
  auto writeOut = [&](uint32_t n) {
    uint32_t written = 0;
    BlockWrite(f, buffer.Data, n, &written);
    const uint16_t code = IOResult();
    if (code != 0 || written != n) {
      if (out.Problem.empty()) {
        out.Problem = code != 0 ? DosProblem("cannot write", path, code)
                                : "cannot write " + path + ": the disk took less than given";
      }
      XferForceAbort(port);
    }
  };

  uint32_t held = 0;
  uint8_t response = start;
  XferRestart(port);
  XferSetBatch(port, false);
  XferResult result = XferOk;
  do {
    uint16_t count = 0;
    result = XmReceiveBlock(port, buffer.Data + held, count, XmByteTimeoutUnits, response);
    if (result == XferOk) {
      held += count;
      out.Bytes += count;
      // Every block must fit behind the held bytes, whatever its size.
      if (buffer.Size - held < LongBlockSize) {
        if (open) writeOut(held);
        held = 0;
      }
    } else if (result == XferDuplicate) {
      result = XferOk;
    }
  } while (result == XferOk);

  const bool ended = result == XferEndOfTransmission;
  if (open) {
    if (ended && held > 0) writeOut(held);
    Close(f);
    IOResult();
  }
  XferSetBatch(port, false);
  XferRestart(port);
  out.Result = result;
  out.Done = ended && out.Problem.empty();
  if (open && !out.Done) {
    Erase(f);
    IOResult();
  }
  if (!out.Done) out.Bytes = 0;
  return out;
}

}  // namespace xfertool
