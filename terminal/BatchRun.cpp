/*
 * Runs one batch while the transfer screen stands, words its outcome there, and shows it only
 * after the inner block has ended the screen.
 */
#include "terminal/BatchRun.h"

#include "terminal/MessageBox.h"
#include "terminal/TransferOutcome.h"
#include "terminal/TransferScreen.h"
#include "transfer/TransferBuffer.h"

void RunBatch(bool sending, const std::function<bool(uint16_t port)>& batch,
              const std::string& noMatch) {
  const uint16_t port = ActivePort();
  std::string outcome;
  {
    TransferScreen screen;
    InstallHooks(port);
    if (TransferBufferSize() == 0) return screen.Fail(NoBufferMessage);
    BatchReports reports(port);
    const bool done = batch(port);
    // An unsuccessful send with no file named or recorded takes noMatch; other endings get their
    // text from the reports.
    outcome = sending && !done && reports.Named() == 0 && reports.Files().empty()
                  ? noMatch
                  : BatchOutcome(sending, done, reports);
  }
  ShowMessage(outcome);
}
