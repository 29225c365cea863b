#include "xfer/XferYmodem.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dos/DosFiles.h"
#include "platform/host/Printable.h"
#include "xfer/XferFileLine.h"
#include "xfer/XferOptions.h"
#include "xfer/XferSession.h"
#include "transfer/Ymodem.h"

namespace xfertool {

namespace {

BatchTally tally;
const char* programName = "zuvuve-xfer";
bool sending = true;

// The tool's own stop (the silence bound, a hang-up) ended the exchange:
// no cancel by either side.
bool OwnStop(XferResult r) {
  const StopCause stop = WhyStopped();
  return r == XferAborted && (stop == StopCause::Silence || stop == StopCause::HungUp);
}

// Why a file did not go whole, in parentheses, or "" when it did.
std::string CauseText(const YmFileReport& r) {
  if (r.Cause == YmFileCause::None) return "";
  if (r.Cause == YmFileCause::Exchange && OwnStop(r.Exchange)) {
    return std::string(" (") + StopNote(WhyStopped()) + ")";
  }
  return " (" + CauseWords(r) + ")";
}

void ReportFile(uint16_t, const YmFileReport& r) {
  ReportFileLine(tally, programName, sending, r, CauseText(r));
}

// done: the batch ended as it should. unclosed: it did not, but only after
// every file of it came whole (the sender stopped where the next header
// was awaited), so what was kept is the whole result.
int Finish(const char* verb, bool done, bool unclosed = false) {
  EndProgressLine();
  const std::string stop = done || WhyStopped() == StopCause::None ? "" : std::string("; ") + StopNote(WhyStopped());
  const std::string files = std::to_string(tally.Files) + (tally.Files == 1 ? " file" : " files");
  std::fprintf(stderr, "%s: %s --ymodem: %s, %s, %lld bytes, %u errors%s%s%s\n", programName, verb,
               done || unclosed ? "done" : "failed", files.c_str(), static_cast<long long>(tally.Bytes),
               LastProgress().Errors,
               tally.Lost > 0 ? ("; " + std::to_string(tally.Lost) + " not across").c_str() : "",
               unclosed ? "; the sender did not close the batch" : "", stop.c_str());
  return done || unclosed ? ExitOk : ExitTransferFailed;
}

// Whether any of the specifications names a file to send.
bool AnyMatch(const std::vector<std::string>& specs) {
  pc::IoCheckingScope unchecked(false);
  for (const std::string& spec : specs) {
    SearchRec entry;
    if (FindFirst(spec, 0, entry) == 0) return true;
  }
  return false;
}

}  // namespace

int SendFilesYmodem(const char* program, const std::vector<std::string>& specs) {
  programName = program;
  YmSetReportHook(XferPort, ReportFile);
  if (!AnyMatch(specs)) {
    std::string names;
    for (const std::string& spec : specs) names += (names.empty() ? "" : " ") + pc::Printable(spec);
    std::fprintf(stderr, "%s: send --ymodem: no file matches %s\n", program, names.c_str());
    return Finish("send", false);
  }
  const bool done = YmSendBatch(XferPort, specs);
  if (!done && tally.Files + tally.Lost == 0) {
    EndProgressLine();
    std::fprintf(stderr, "%s: send --ymodem: no file sent\n", program);
  }
  return Finish("send", done);
}

int ReceiveFilesYmodem(const char* program) {
  programName = program;
  sending = false;
  YmSetReportHook(XferPort, ReportFile);
  const bool done = YmReceiveFiles(XferPort);
  // A batch whose every file came whole and was kept, and whose sender then
  // stopped instead of closing it (tio after its last EOT), ended with all
  // it sent; a file not stored fails the batch whatever else came.
  const bool unclosed =
      !done && tally.Files > 0 && tally.Lost == 0 && WhyStopped() != StopCause::Signal;
  return Finish("receive", done && tally.Lost == 0, unclosed);
}

}  // namespace xfertool
