// ZmReceiveFiles fed arbitrary bytes on the line, in a scratch directory
// (on /dev/shm where there is one).
// The first input byte chooses which of a few files exist beforehand (so
// the '$' names are taken too); the rest is the "sender's" replies to the
// receiver's prompts (fuzz/FuzzMachine.h). After the batch:
// - the scratch directory's parent holds nothing but the scratch directory
//   (no file created outside it), and the scratch directory holds plain
//   files only;
// - the files there are exactly those that existed before, unchanged, and
//   those the batch reports as received, each of the size reported;
// - no staged file is left behind (they are hidden files of the scratch
//   directory, so the plain-files check covers them with the rest).
// The sender's ZFIN may end a batch in the middle of a file, so a true
// result says nothing about the files; each is checked on its own.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/BatchScratch.h"
#include "transfer/Zmodem.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::MakeBatchScratch("zmodem");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Every input leaves the scratch directory empty behind it.
  const auto before = fuzzsupport::PlaceExistingFiles(data[0]);
  fuzzsupport::RunBatch(std::span<const uint8_t>(data + 1, size - 1), {ZmSetReportHook, ZmReceiveFiles},
                        fuzzsupport::RecordBatchReport);
  const auto after = fuzzsupport::CheckBatchFiles(before);
  fuzzsupport::EmptyScratch(after);
  return 0;
}
