// YmReceiveFiles fed arbitrary bytes on the line, in a scratch directory
// (on /dev/shm where there is one).
// The first input byte chooses which of a few files exist beforehand (so
// the '$' names are taken too); the rest is the "sender's" replies to the
// receiver's prompts (fuzz/FuzzMachine.h). After the batch:
// - the scratch directory's parent holds nothing but the scratch directory
//   (no file created outside it), and the scratch directory holds plain
//   files only;
// - the files there are exactly those that existed before, unchanged, and
//   those the batch reports as received, each of the size reported;
// - the result is true only if the batch was not cut short: no file's
//   reception ended before its EOT. A file whose data ends short of its
//   announced size fails after its EOT, and the batch goes on.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/BatchScratch.h"
#include "fuzz/FuzzMachine.h"
#include "transfer/Channel.h"
#include "transfer/Ymodem.h"

namespace {

// A file's reception ended before its EOT (the report names the block
// operation's result that ended it), which ends the batch.
bool& SawCutShort() {
  static bool cut = false;
  return cut;
}

void RecordReport(uint16_t port, const YmFileReport& r) {
  fuzzsupport::RecordBatchReport(port, r);
  if (r.Exchange != XferOk) SawCutShort() = true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::MakeBatchScratch("ymodem");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Every input leaves the scratch directory empty behind it.
  const auto before = fuzzsupport::PlaceExistingFiles(data[0]);
  SawCutShort() = false;

  const bool ok = fuzzsupport::RunBatch(std::span<const uint8_t>(data + 1, size - 1),
                                        {YmSetReportHook, YmReceiveFiles}, RecordReport);
  const auto after = fuzzsupport::CheckBatchFiles(before);
  if (ok && SawCutShort()) fuzzsupport::Fail("true after a file whose reception ended before its EOT");
  fuzzsupport::EmptyScratch(after);
  return 0;
}
