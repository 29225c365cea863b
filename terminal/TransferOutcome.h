#pragma once
// What a transfer command tells the user when it ends: one line for the
// message box (terminal/MessageBox.h), naming the file and its bytes, or
// what stopped it. The Ymodem commands gather their batch's per-file reports
// for it through the engine's report hook.
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/XferTypes.h"
#include "transfer/Ymodem.h"

// An Xmodem download or upload of name that ended with result (XferOk for a
// completed upload; a download is complete when the sender ended it).
// unconfirmed: an upload whose receiver acknowledged every block but never
// answered the end.
std::string XmodemOutcome(bool sending, const std::string& name, bool complete, XferResult result,
                          uint32_t bytes, bool unconfirmed = false);

// The reports of one batch, collected while it runs on a port.
class BatchReports {
 public:
  explicit BatchReports(uint16_t port);
  ~BatchReports();
  BatchReports(const BatchReports&) = delete;
  BatchReports& operator=(const BatchReports&) = delete;
  const std::vector<YmFileReport>& Files() const;
  // How many names the engine announced (a file about to be opened).
  uint32_t Named() const;

 private:
  uint16_t port_;
};

// A Ymodem batch that ended with done (the engine's answer).
std::string BatchOutcome(bool sending, bool done, const BatchReports& batch);
