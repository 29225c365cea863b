#include "xfer/XferZmodem.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dos/DosFiles.h"
#include "platform/host/Printable.h"
#include "transfer/Zmodem.h"
#include "xfer/XferSession.h"

namespace xfertool {

namespace {

struct BatchTally {
  unsigned Files = 0;  // files that went across whole
  unsigned Lost = 0;   // files skipped, refused or failed
  int64_t Bytes = 0;
};
BatchTally tally;
const char* programName = "zuvuve-xfer";
bool sending = true;

void EndProgressLine() {
  if (LastProgress().Drawn) std::fputc('\n', stderr);
}

std::string BytesText(const YmFileReport& r, bool whole) {
  const std::string moved = std::to_string(r.Moved);
  if (whole) return moved + " bytes";
  if (r.Size < 0) return moved + " bytes, no size given";
  return moved + " of " + std::to_string(r.Size) + " bytes";
}

std::string CauseText(const YmFileReport& r) {
  if (r.Cause == YmFileCause::None) {
    // A file the receiver would not take is skipped with no cause of ours.
    return r.Result == YmFileResult::Skipped ? " (the receiver skipped it)" : "";
  }
  std::string why = YmFileCauseText(r.Cause);
  switch (r.Cause) {
    case YmFileCause::Exchange: why += std::string(": ") + XferResultName(r.Exchange); break;
    case YmFileCause::NotCreated:
    case YmFileCause::NotRead: why += std::string(": ") + pc::DosErrorText(r.IoCode); break;
    case YmFileCause::NotWritten: why += std::string(": ") + pc::ShortWriteText(r.IoCode); break;
    default: break;
  }
  return " (" + why + ")";
}

void ReportFile(uint16_t, const YmFileReport& r) {
  const bool whole = r.Result == YmFileResult::Sent || r.Result == YmFileResult::Received;
  if (whole) {
    ++tally.Files;
    tally.Bytes += r.Moved;
  } else {
    ++tally.Lost;
  }
  EndProgressLine();
  const char* verb = sending ? "send" : "receive";
  const std::string renamed = !r.Given.empty() && r.Given != r.Name
                                  ? " (sent as " + pc::Printable(r.Given) + ")"
                                  : std::string();
  std::fprintf(stderr, "%s: %s %s%s: %s%s, %s\n", programName, verb, pc::Printable(r.Name).c_str(),
               renamed.c_str(), YmFileResultText(r.Result), CauseText(r).c_str(),
               BytesText(r, whole).c_str());
}

int Finish(const char* verb, bool done) {
  EndProgressLine();
  const std::string stop =
      done || WhyStopped() == StopCause::None ? "" : std::string("; ") + StopNote(WhyStopped());
  const std::string lost =
      tally.Lost > 0 ? "; " + std::to_string(tally.Lost) + " not across" : std::string();
  std::fprintf(stderr, "%s: %s --zmodem: %s, %u files, %lld bytes, %u errors%s%s\n", programName,
               verb, done ? "done" : "failed", tally.Files, static_cast<long long>(tally.Bytes),
               LastProgress().Errors, lost.c_str(), stop.c_str());
  return done ? ExitOk : ExitTransferFailed;
}

}  // namespace

int SendFilesZmodem(const char* program, const std::vector<std::string>& specs) {
  programName = program;
  ZmSetReportHook(XferPort, ReportFile);
  const bool done = ZmSendBatch(XferPort, specs);
  if (!done && tally.Files + tally.Lost == 0) {
    EndProgressLine();
    std::fprintf(stderr, "%s: send --zmodem: no file sent (nothing matched, or no receiver)\n",
                 program);
  }
  return Finish("send", done);
}

int ReceiveFilesZmodem(const char* program) {
  programName = program;
  sending = false;
  ZmSetReportHook(XferPort, ReportFile);
  const bool done = ZmReceiveFiles(XferPort);
  return Finish("receive", done && tally.Lost == 0);
}

}  // namespace xfertool
