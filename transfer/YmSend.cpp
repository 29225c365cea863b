// The batch sender: each matching file as header, 1024-byte pieces and EOT,
// then the empty header.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/DosFiles.h"
#include "transfer/Channel.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/private/XmInternal.h"
#include "transfer/Xmodem.h"
#include "transfer/private/YmHeader.h"
#include "transfer/private/YmInternal.h"

namespace {

// Ordinary files only: no hidden, system or directory entries, no labels.
constexpr uint8_t OrdinaryFiles = 0;
constexpr uint16_t ByteRecords = 1;

enum class FileOutcome : uint8_t {
  Sent,
  Skipped,       // nothing went out for it
  HeaderFailed,  // the batch ends at once
  DataFailed,    // a piece or the EOT failed
};

// Opens the file for reading only, so that read-only files go too, and
// proves that it can be read, so that a file that will not give its data is
// dropped before its header goes out.
// False with the code of the failure in code.
bool OpenReadable(FileRec& f, const std::string& path, uint8_t* scratch, uint16_t& code) {
  Assign(f, path);
  const uint8_t mode = FileMode;
  FileMode = FileModeReadOnly;
  Reset(f, ByteRecords);
  FileMode = mode;
  code = IOResult();
  if (code != 0) return false;
  uint32_t got = 0;
  BlockRead(f, scratch, 1, &got);
  Seek(f, 0);
  code = IOResult();
  if (code == 0) return true;
  Close(f);
  IOResult();
  return false;
}

void CloseQuietly(FileRec& f) {
  Close(f);
  IOResult();
}

// The receiver already has the header: a file that is not what it
// announced is cancelled rather than sent. The block operation sees the
// forced abort at once and sends the cancel.
XferResult CancelFile(uint16_t port, const YmBuffer& buf) {
  XferForceAbort(port);
  return XmSendBlock(port, buf.Data);
}

// Sends the file's data from its start: the buffer's worth at a time, as
// 1024-byte pieces, the last one filled with zeros. A file that ends before
// the size its header announced (it shrank since the directory search) is
// cancelled before its last read goes out. A file that grew since is sent
// up to the announced size and no further: the receiver keeps that much
// and no more, and a file that keeps growing (a live log) still ends.
// moved counts the data bytes of the pieces acknowledged; a local reason
// for a cancel goes into the report.
XferResult SendData(uint16_t port, FileRec& f, const YmBuffer& buf, YmFileReport& report) {
  XferResult r = XferOk;
  uint32_t got = 0;
  int64_t read = 0;
  do {
    std::memset(buf.Data, 0, buf.Size);
    BlockRead(f, buf.Data, buf.Size, &got);
    if (const uint16_t code = IOResult(); code != 0) {
      report.Cause = YmFileCause::NotRead;
      report.IoCode = code;
      return CancelFile(port, buf);
    }
    if (read + got > report.Size) {  // grown: what lies past the size stays home
      got = static_cast<uint32_t>(std::max<int64_t>(report.Size - read, 0));
      std::memset(buf.Data + got, 0, buf.Size - got);
    }
    read += got;
    if (got < buf.Size && read < report.Size) {
      report.Cause = YmFileCause::Shrank;
      return CancelFile(port, buf);
    }
    for (uint32_t at = 0; at < got && r == XferOk; at += LongBlockSize) {
      r = XmSendBlock(port, buf.Data + at);
      if (r == XferOk) report.Moved += std::min<uint32_t>(got - at, LongBlockSize);
    }
  } while (got == buf.Size && read < report.Size && r == XferOk);
  return r;
}

// A failure of the exchange itself, where nothing local caused it.
void ExchangeEnded(YmFileReport& report, XferResult r) {
  if (report.Cause == YmFileCause::None) report.Cause = YmFileCause::Exchange;
  report.Exchange = r;
}

FileOutcome SendFile(uint16_t port, const std::string& dir, const SearchRec& entry,
                     const YmBuffer& buf) {
  const std::string path = dir + entry.Name;
  YmFileReport report{path, "", entry.Size, 0, YmFileResult::Skipped};
  FileNameHookOf(port)(port, path);
  FileRec f;
  if (!OpenReadable(f, path, buf.Data, report.IoCode)) {
    report.Cause = YmFileCause::NotRead;
    YmReport(port, report);
    return FileOutcome::Skipped;
  }
  if (!YmBuildHeader(entry.Name, entry.Size, buf.Data, entry.HostTime)) {
    CloseQuietly(f);
    report.Cause = YmFileCause::NameTooLong;
    YmReport(port, report);
    return FileOutcome::Skipped;
  }

  XferSetBatch(port, true);
  XferSetLongBlocks(port, false);
  XferResult r = XmSendBlock(port, buf.Data);
  report.Result = YmFileResult::Failed;
  if (r != XferOk) {
    CloseQuietly(f);
    ExchangeEnded(report, r);
    YmReport(port, report);
    return FileOutcome::HeaderFailed;
  }
  // Batch stays set: the header's ACK has already moved the numbering to 1.
  XferSetLongBlocks(port, true);
  r = SendData(port, f, buf, report);
  CloseQuietly(f);
  if (r == XferOk) r = XmSendEnd(port);
  if (r == XferOk) {
    report.Result = YmFileResult::Sent;
    report.Unconfirmed = XmEndUnconfirmed(port);
  } else {
    ExchangeEnded(report, r);
  }
  YmReport(port, report);
  return r == XferOk ? FileOutcome::Sent : FileOutcome::DataFailed;
}

}  // namespace

bool YmSendFiles(uint16_t port, std::string fileSpec) {
  return YmSendBatch(port, std::vector<std::string>{std::move(fileSpec)});
}

bool YmSendBatch(uint16_t port, const std::vector<std::string>& fileSpecs) {
  if (!XferPortValid(port) || !YmSpecsFit(fileSpecs)) return false;
  // File errors are answered here, not by ending the program; start with no
  // result pending, or every file operation would be skipped.
  pc::IoCheckingScope unchecked(false);
  IOResult();

  SearchRec entry;
  bool anyMatch = false;
  for (const std::string& spec : fileSpecs) {
    anyMatch = anyMatch || FindFirst(spec, OrdinaryFiles, entry) == 0;
  }
  if (!anyMatch) return false;
  YmBuffer buf;
  if (!YmTakeBuffer(buf)) return false;

  bool allSent = true;
  bool exchangeOk = true;
  for (size_t i = 0; i < fileSpecs.size() && exchangeOk; ++i) {
    const std::string dir = FSplit(fileSpecs[i]).Dir;
    if (FindFirst(fileSpecs[i], OrdinaryFiles, entry) != 0) {
      allSent = false;  // a specification that names nothing
      continue;
    }
    do {
      switch (SendFile(port, dir, entry, buf)) {
        case FileOutcome::Sent:
          break;
        case FileOutcome::Skipped:
          allSent = false;
          break;
        case FileOutcome::HeaderFailed:
          XferSetBatch(port, false);
          YmReleaseBuffer(buf);
          return false;
        case FileOutcome::DataFailed:
          exchangeOk = false;
          break;
      }
    } while (exchangeOk && FindNext(entry) == 0);
  }

  if (exchangeOk) {
    // The closing header; the receiver's answer to it does not matter, and
    // a receiver that says nothing to it has ended.
    std::memset(buf.Data, 0, YmHeaderSize);
    XferSetBatch(port, true);
    XferSetLongBlocks(port, false);
    XmSendLastWord(port, buf.Data);
  }
  XferSetBatch(port, false);
  XferRestart(port);
  YmReleaseBuffer(buf);
  return exchangeOk && allSent;
}
