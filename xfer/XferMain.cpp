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

}  // namespace

int main(int argc, char** argv) {
  const char* program = ProgramName(argc > 0 ? argv[0] : "zuvuve-xfer");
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
  const char* stop = xfertool::StopNote(xfertool::WhyStopped());
  const bool sayStop = !outcome.Done && outcome.Problem.empty() && *stop != '\0';
  // The result in words; the engine's own name of a failure follows in
  // brackets, for whoever reads the engine's documentation or scripts on it.
  const bool sending = options.Dir == xfertool::Direction::Send;
  const std::string file = pc::Printable(options.File);
  std::string result;
  if (outcome.Done) {
    result = std::string(sending ? "sent " : "received ") + file;
  } else {
    result = file + (sending ? " not sent: " : " not received: ") + XferResultText(outcome.Result) +
             " (" + XferResultName(outcome.Result) + ")";
  }
  std::fprintf(stderr, "%s: %s, %u bytes, %u errors%s%s%s%s\n", program, result.c_str(),
               outcome.Bytes, p.Errors, outcome.Problem.empty() ? "" : "; ",
               pc::Printable(outcome.Problem).c_str(), sayStop ? "; " : "", sayStop ? stop : "");
  xfertool::EndSession(outcome.Done ? xfertool::ExitOk : xfertool::ExitTransferFailed);
}
