// zuvuve-xfer: one Xmodem transfer, headless, over the same library as the
// terminal, for scripts and as an external protocol of other terminals.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/LineRefusals.h"
#include "platform/host/Printable.h"
#include "xfer/XferOptions.h"
#include "xfer/XferSession.h"
#include "xfer/XferXmodem.h"
#include "xfer/XferYmodem.h"
#include "xfer/XferZmodem.h"
#include "transfer/XferTypes.h"
#include "transfer/Xmodem.h"

namespace {

const char* ProgramName(const char* argv0) {
  const char* slash = std::strrchr(argv0, '/');
  return slash != nullptr ? slash + 1 : argv0;
}

xfertool::XferOutcome Run(const xfertool::XferOptions& o) {
  using xfertool::Protocol;
  if (o.Dir == xfertool::Direction::Send) {
    const uint16_t blockSize = o.Proto == Protocol::Xmodem1K ? LongBlockSize : ShortBlockSize;
    return xfertool::SendFileXmodem(xfertool::XferPort, o.File, blockSize);
  }
  return xfertool::ReceiveFileXmodem(xfertool::XferPort, o.File, o.Checksum ? NAK : CrcRequest);
}

// The result in words. A local problem is the cause, first and alone; a
// stop of the tool's own (the silence bound, a hang-up) is no cancel by
// either side; otherwise the engine's own name of a failure follows in
// brackets, for whoever reads the engine's documentation or scripts on it.
std::string ResultText(bool sending, const std::string& file, const xfertool::XferOutcome& outcome) {
  if (outcome.Done) return std::string(sending ? "sent " : "received ") + file;
  std::string text = file + (sending ? " not sent: " : " not received: ");
  if (!outcome.Problem.empty()) return text + pc::Printable(outcome.Problem);
  const xfertool::StopCause stop = xfertool::WhyStopped();
  const bool ownStop = stop == xfertool::StopCause::Silence || stop == xfertool::StopCause::HungUp;
  if (outcome.Result == XferAborted && ownStop) return text + xfertool::StopNote(stop);
  return text + XferResultText(outcome.Result) + " (" + XferResultName(outcome.Result) + ")";
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = ProgramName(argc > 0 ? argv[0] : "zuvuve-xfer");
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", program, ZUVUVE_VERSION);
      return xfertool::ExitOk;
    }
  }
  xfertool::XferOptions options;
  std::string error;
  if (!xfertool::ParseXferOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "%s: %s\n", program, pc::Printable(error).c_str());
    return xfertool::ExitBadUsage;
  }
  if (options.Help) {
    std::fputs(xfertool::XferUsage(program).c_str(), stdout);
    return xfertool::ExitOk;
  }
  if (!xfertool::StartSession(options, error)) {
    std::fprintf(stderr, "%s: %s\n", program, pc::Printable(error).c_str());
    return xfertool::ExitBadUsage;
  }
  // A line that cannot take the tool's settings would only garble the
  // transfer: say so and end before it starts.
  if (std::string refusal; pc::TakeLineRefusalText(xfertool::XferPort, refusal)) {
    std::fprintf(stderr, "%s: %s\n", program, pc::Printable(refusal).c_str());
    xfertool::EndSession(xfertool::ExitTransferFailed);
  }
  if (options.Proto == xfertool::Protocol::Ymodem) {
    xfertool::EndSession(options.Dir == xfertool::Direction::Send
                             ? xfertool::SendFilesYmodem(program, options.Specs)
                             : xfertool::ReceiveFilesYmodem(program));
  }
  if (options.Proto == xfertool::Protocol::Zmodem) {
    xfertool::EndSession(options.Dir == xfertool::Direction::Send
                             ? xfertool::SendFilesZmodem(program, options.Specs)
                             : xfertool::ReceiveFilesZmodem(program));
  }
  const xfertool::XferOutcome outcome = Run(options);
  const xfertool::ProgressShown& p = xfertool::LastProgress();
  if (p.Drawn) std::fputc('\n', stderr);
  if (!outcome.Note.empty()) std::fprintf(stderr, "%s: note: %s\n", program, outcome.Note.c_str());
  const xfertool::StopCause cause = xfertool::WhyStopped();
  const char* stop = xfertool::StopNote(cause);
  const bool ownStop = cause == xfertool::StopCause::Silence || cause == xfertool::StopCause::HungUp;
  const bool sayStop = !outcome.Done && outcome.Problem.empty() && *stop != '\0' &&
                       !(ownStop && outcome.Result == XferAborted);
  const bool sending = options.Dir == xfertool::Direction::Send;
  // An end the receiver never answered is no confirmed end.
  const bool unconfirmed = outcome.Done && sending && XmEndUnconfirmed(xfertool::XferPort);
  const std::string result = ResultText(sending, pc::Printable(options.File), outcome);
  std::fprintf(stderr, "%s: %s, %u bytes, %u errors%s%s%s\n", program, result.c_str(), outcome.Bytes,
               p.Errors, sayStop ? "; " : "", sayStop ? stop : "",
               unconfirmed ? "; the receiver did not confirm the end" : "");
  xfertool::EndSession(outcome.Done ? xfertool::ExitOk : xfertool::ExitTransferFailed);
}
