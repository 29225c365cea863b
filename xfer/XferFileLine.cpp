/*
 * Turns the report of one batch file into a line on stderr and adds the file to the running
 * totals. ReportFileLine does the counting, then ends a progress line still standing, then prints.
 * CauseWords only builds text, which a caller can work into the cause it passes in.
 */
#include "xfer/XferFileLine.h"

#include <cstdio>

#include "platform/dos/DosFiles.h"
#include "platform/host/Printable.h"
#include "xfer/XferSession.h"

namespace xfertool {

namespace {

// The bytes of a file's line are those that went across: a whole file's
// length, or, for one that did not come whole, how far it got of the size
// announced.
std::string BytesText(const YmFileReport& r, bool whole) {
  const std::string moved = std::to_string(r.Moved);
  if (whole) return moved + " bytes";
  // A negative Size marks a length that was not announced. With 10000 announced and 3072 moved,
  // the text is "3072 of 10000 bytes".
  if (r.Size < 0) return moved + " bytes, no size given";
  return moved + " of " + std::to_string(r.Size) + " bytes";
}

}  // namespace

void EndProgressLine() {
  if (LastProgress().Drawn) std::fputc('\n', stderr);
}

std::string CauseWords(const YmFileReport& r) {
  std::string why = YmFileCauseText(r.Cause);
  // IoCode is read by cause: a DOS error for creating or reading, a short-write code for writing.
  switch (r.Cause) {
    case YmFileCause::Exchange: why += std::string(": ") + XferResultName(r.Exchange); break;
    case YmFileCause::NotCreated:
    case YmFileCause::NotRead: why += std::string(": ") + pc::DosErrorText(r.IoCode); break;
    case YmFileCause::NotWritten: why += std::string(": ") + pc::ShortWriteText(r.IoCode); break;
    default: break;
  }
  return why;
}

void ReportFileLine(BatchTally& tally, const char* program, bool sending, const YmFileReport& r,
                    const std::string& cause) {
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
  // The cause follows the result with nothing between them, so it must bring its own leading space
  // and brackets.
  std::fprintf(stderr, "%s: %s %s%s: %s%s, %s%s\n", program, verb, pc::Printable(r.Name).c_str(),
               renamed.c_str(), YmFileResultText(r.Result), cause.c_str(),
               BytesText(r, whole).c_str(), r.Unconfirmed ? "; the end was not confirmed" : "");
}

}  // namespace xfertool
