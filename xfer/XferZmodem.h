#pragma once
// Zmodem batches in zuvuve-xfer: every FILESPEC's matches sent as one batch,
// or a batch received into the current directory, with one line per file
// on stderr and a closing line, as the Ymodem commands report them.
#include <string>
#include <vector>

namespace xfertool {

// Both return the exit status: 0 when the whole batch went across, 1 when
// it failed (a skipped, refused or failed file included).
int SendFilesZmodem(const char* program, const std::vector<std::string>& specs);
int ReceiveFilesZmodem(const char* program);

}  // namespace xfertool
