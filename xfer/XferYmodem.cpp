#include "xfer/XferYmodem.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dos/DosFiles.h"
#include "platform/host/Printable.h"
#include "xfer/XferOptions.h"
#include "xfer/XferSession.h"
#include "transfer/Ymodem.h"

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

// A progress line may stand on stderr; a file's line goes below it.
void EndProgressLine() {
  if (LastProgress().Drawn) std::fputc('\n', stderr);
}

// The bytes of a file's line are those that went across: a whole file's
// length, or, for one that did not come whole, how far it got of the size
// announced.
std::string BytesText(const YmFileReport& r, bool whole) {
  const std::string moved = std::to_string(r.Moved);
  if (whole) return moved + " bytes";
  if (r.Size < 0) return moved + " bytes, no size given";
  return moved + " of " + std::to_string(r.Size) + " bytes";
}

// The tool's own stop (the silence bound, a hang-up) ended the exchange:
// no cancel by either side.
bool OwnStop(XferResult r) {
  const StopCause stop = WhyStopped();
  return r == XferAborted && (stop == StopCause::Silence || stop == StopCause::HungUp);
}

// Why a file did not go whole, in parentheses, or "" when it did.
std::string CauseText(const YmFileReport& r) {
  std::string why = YmFileCauseText(r.Cause);
  switch (r.Cause) {
    case YmFileCause::None: return "";
    case YmFileCause::Exchange:
      if (OwnStop(r.Exchange)) return std::string(" (") + StopNote(WhyStopped()) + ")";
      why += std::string(": ") + XferResultName(r.Exchange);
      break;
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
  std::fprintf(stderr, "%s: %s %s%s: %s%s, %s%s\n", programName, verb, pc::Printable(r.Name).c_str(),
               renamed.c_str(), YmFileResultText(r.Result), CauseText(r).c_str(),
               BytesText(r, whole).c_str(), r.Unconfirmed ? "; the end was not confirmed" : "");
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
