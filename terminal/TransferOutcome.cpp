/*
 * Words the end of a transfer for the user, from an Xmodem result or from the per-file reports of
 * a batch. While a BatchReports object lives, the port's hooks append to the variables below, and
 * BatchOutcome reads them through that object. They belong to the unit, not to the object, so one
 * batch is collected at a time and constructing the next collector empties them.
 */
#include "terminal/TransferOutcome.h"

#include "platform/dos/DosFiles.h"
#include "terminal/ProgressWindow.h"
#include "transfer/Channel.h"
#include "transfer/Zmodem.h"

namespace {

std::vector<YmFileReport> reports;
uint32_t named = 0;

void Collect(uint16_t, const YmFileReport& report) { reports.push_back(report); }

// The window's own hook, counting the names it is given.
void CountName(uint16_t port, std::string name) {
  ++named;
  ShowFileName(port, name);
}

std::string Count(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Why one file of a batch did not go whole, in words.
std::string Why(const YmFileReport& r) {
  switch (r.Cause) {
    case YmFileCause::None: return YmFileResultText(r.Result);
    case YmFileCause::Exchange: return XferResultText(r.Exchange);
    case YmFileCause::NotCreated:
    // IoCode is worded by cause: as a DOS error here, as a short write below.
    case YmFileCause::NotRead: return std::string(YmFileCauseText(r.Cause)) + ": " + pc::DosErrorText(r.IoCode);
    case YmFileCause::NotWritten: return std::string(YmFileCauseText(r.Cause)) + ": " + pc::ShortWriteText(r.IoCode);
    default: return YmFileCauseText(r.Cause);
  }
}

std::string Bytes(int64_t n) { return std::to_string(n < 0 ? 0 : n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

std::string XmodemOutcome(bool sending, const std::string& name, bool complete, XferResult result,
                          uint32_t bytes, bool unconfirmed) {
  // Tested before the plain success line, which would otherwise hide that the end went unanswered.
  if (complete && unconfirmed) return "Sent " + name + ", " + Bytes(bytes) + "; the end was not confirmed";
  if (complete) return std::string(sending ? "Sent " : "Received ") + name + ", " + Bytes(bytes);
  std::string text = name + (sending ? " not sent: " : " not received: ") + XferResultText(result);
  if (!sending) text += "; nothing kept";
  return text;
}

BatchReports::BatchReports(uint16_t port) : port_(port) {
  reports.clear();
  named = 0;
  YmSetReportHook(port_, Collect);
  ZmSetReportHook(port_, Collect);
  XferSetFileNameHook(port_, CountName);
}

BatchReports::~BatchReports() {
  YmSetReportHook(port_, nullptr);
  ZmSetReportHook(port_, nullptr);
  // The name hook goes back to the plain window function, not to null, so names still show after
  // the batch.
  XferSetFileNameHook(port_, ShowFileName);
}

const std::vector<YmFileReport>& BatchReports::Files() const { return reports; }
uint32_t BatchReports::Named() const { return named; }

std::string BatchOutcome(bool sending, bool done, const BatchReports& batch) {
  const YmFileResult good = sending ? YmFileResult::Sent : YmFileResult::Received;
  uint32_t moved = 0;
  int64_t bytes = 0;
  const YmFileReport* last = nullptr;
  const YmFileReport* bad = nullptr;
  bool unconfirmed = false;
  for (const YmFileReport& r : batch.Files()) {
    unconfirmed = unconfirmed || r.Unconfirmed;
    if (r.Result == good) {
      ++moved;
      bytes += r.Moved > 0 ? r.Moved : 0;
      last = &r;
    } else if (!bad) {
      // Only the first file that failed is kept; later failures are not named.
      bad = &r;
    }
  }
  const char* verb = sending ? "Sent " : "Received ";
  // A single file is named, several are counted: 2500 and 4200 bytes received give "Received 2
  // files, 6700 bytes".
  const std::string what =
      (moved == 1 && last ? last->Name + ", " + Bytes(bytes) : Count(moved, "file", "files") + ", " + Bytes(bytes)) +
      (unconfirmed ? "; an end was not confirmed" : "");
  if (bad) {
    const std::string head = bad->Name + (sending ? " not sent: " : " not received: ") + Why(*bad);
    // The failure comes first, and what did go through follows it if there was anything.
    return moved ? head + "; " + verb + what : head;
  }
  // With nothing moved, a finished download says the batch was empty, while an upload reads "Sent
  // 0 files, 0 bytes".
  if (done) return moved || sending ? verb + what : "The sender's batch held no file";
  if (moved) return std::string(verb) + what + "; then the batch failed";
  return sending ? "Nothing sent: the receiver never started or stopped answering"
                 : "Nothing received: no file header came from the sender";
}
