/*
 * Creates, fills and, on failure, removes one received file. YmCreateFile opens it under a free
 * name, YmWriteOut empties the transfer buffer into it, and YmDiscard deletes it. Created in the
 * shared YmIncoming gates the last two.
 */
#include "transfer/private/YmIncoming.h"

#include <optional>
#include <string>
#include <string_view>

#include "transfer/private/ChannelTable.h"

void YmFault(YmIncoming& in, YmFileCause cause, uint16_t code) {
  // The first cause stays: the Exchange fault added after a cancel must not hide a failed write.
  if (in.Cause != YmFileCause::None) return;
  in.Cause = cause;
  in.IoCode = code;
}

bool YmWriteOut(const uint8_t* data, YmIncoming& in) {
  if (in.Fill > 0 && in.Created && in.WriteOk) {
    uint32_t written = 0;
    BlockWrite(in.File, data, in.Fill, &written);
    in.Stored += written;
    const uint16_t code = IOResult();
    // A short write fails even with code 0, as when 600 of 1024 bytes are stored.
    in.WriteOk = code == 0 && written == in.Fill;
    if (!in.WriteOk) YmFault(in, YmFileCause::NotWritten, code);
  }
  // Emptied after a failure too, so the next block still fits the buffer.
  in.Fill = 0;
  return in.WriteOk;
}

bool YmCreateFile(uint16_t port, const YmHeaderInfo& h, YmIncoming& in, YmFileReport& report,
                  YmCreate how) {
  if (h.Kind != YmHeaderKind::File) {
    YmFault(in, h.SizeRefused ? YmFileCause::SizeRefused : YmFileCause::NameRefused);
    return false;
  }
  const std::optional<std::string> name =
      YmFreeName(h.Name, [](std::string_view n) { return FileExists(n); });
  if (!name) {
    YmFault(in, YmFileCause::NoFreeName);
    return false;
  }
  report.Name = *name;
  FileNameHookOf(port)(port, *name);
  Assign(in.File, *name);
  constexpr uint16_t ByteRecords = 1;
  if (how == YmCreate::Staged) {
    RewriteStaged(in.File, ByteRecords);
  } else {
    RewriteNew(in.File, ByteRecords);
  }
  const uint16_t code = IOResult();
  in.Created = code == 0;
  if (!in.Created) YmFault(in, YmFileCause::NotCreated, code);
  if (in.Created) pc::EraseAtExit(in.File);  // never left half written by an end of the program
  return in.Created;
}

void YmDiscard(YmIncoming& in) {
  if (!in.Created) return;
  pc::ForgetAtExit(in.File);
  Close(in.File);
  // Takes the close's result; left pending, it would make Erase be skipped.
  IOResult();
  Erase(in.File);
  IOResult();
  in.Created = false;
}
