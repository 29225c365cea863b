#pragma once
// The per-file lines of a batch in zuvuve-xfer (Ymodem and Zmodem alike):
// each file's report is counted into the batch's tally and printed as one
// line on stderr below any progress line:
//   PROGRAM: send|receive NAME[ (sent as GIVEN)]: RESULT[ (CAUSE)], BYTES[; NOTE]
// What a cause says beyond the words both protocols share is left to the
// caller, which passes the whole parenthesis (or "").
#include <cstdint>
#include <string>

#include "transfer/Ymodem.h"

namespace xfertool {

struct BatchTally {
  unsigned Files = 0;  // files that went across whole
  unsigned Lost = 0;   // files skipped, refused or failed
  int64_t Bytes = 0;
};

// A progress line may stand on stderr; a file's line goes below it.
void EndProgressLine();

// The cause in words, with the error behind it where there is one
// (the exchange's result, the DOS error, the short write).
std::string CauseWords(const YmFileReport& r);

// Counts the file into tally and prints its line; cause is the text that
// follows the result.
void ReportFileLine(BatchTally& tally, const char* program, bool sending, const YmFileReport& r,
                    const std::string& cause);

}  // namespace xfertool
