/*
 * Runs a Zmodem batch over COM1 in either direction and turns its outcome into stderr lines and an
 * exit status. The entry points set the shared state and install the report hook before calling
 * the engine, because the hook reads that state. The closing line then draws on the same tally the
 * reports were given.
 */
#include "xfer/XferZmodem.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "transfer/Zmodem.h"
#include "xfer/XferFileLine.h"
#include "xfer/XferSession.h"

namespace xfertool {

namespace {

BatchTally tally;
const char* programName = "zuvuve-xfer";
bool sending = true;

std::string CauseText(const YmFileReport& r) {
  if (r.Cause == YmFileCause::None) {
    // A file the receiver would not take is skipped with no cause of ours.
    return r.Result == YmFileResult::Skipped ? " (the receiver skipped it)" : "";
  }
  return " (" + CauseWords(r) + ")";
}

void ReportFile(uint16_t, const YmFileReport& r) {
  ReportFileLine(tally, programName, sending, r, CauseText(r));
}

int Finish(const char* verb, bool done) {
  EndProgressLine();
  // A batch that succeeded shows no stop cause, even if one was recorded.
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
  // Only the pointer is kept, so the string must outlive the batch.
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
  // With Lost at 1 the status is ExitTransferFailed, even when the engine returned true.
  return Finish("receive", done && tally.Lost == 0);
}

}  // namespace xfertool
