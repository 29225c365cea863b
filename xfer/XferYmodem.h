#pragma once
// Ymodem batches in zuvuve-xfer, as the terminal's Ymodem commands run them:
// every FILESPEC's matches sent as one batch with one closing header, or a
// batch received into the current directory under free names. One line per
// file on stderr (name, size, result), then a closing line as the Xmodem
// commands end with.
#include <string>
#include <vector>

namespace xfertool {

// Both return the exit status: 0 when the whole batch went across, 1 when
// it failed (a skipped, refused or failed file included).
int SendFilesYmodem(const char* program, const std::vector<std::string>& specs);
int ReceiveFilesYmodem(const char* program);

}  // namespace xfertool
