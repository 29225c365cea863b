#pragma once
// The Ymodem batch over the Xmodem block operations: send every file a DOS
// file specification matches, receive a batch into the current directory.
//
// How it works
// - A batch is a run of files, each a header block numbered 0 (name, NUL,
//   decimal size, space; transfer/YmHeader.h), its data in 1024-byte blocks
//   numbered from 1, and an EOT; an all-NUL header closes the batch.
// - Both sides move file data through one transfer buffer
//   (transfer/TransferBuffer.h), taken at the start and released on every
//   way out.
// - The caller installs the progress, abort and file-name hooks first. The
//   file-name hook hears each file's path (sending) or the name it is stored
//   under (receiving) before the file is opened or created.
// - Beside those, a report hook per port (ours; none by default) hears how
//   each file ended, for callers that list the files of a batch.
//
// On every return the channel's Batch is false and both restart flags are
// set (a refused port changes nothing).
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/XferTypes.h"

// Sends every ordinary file that fileSpec matches (directory part up to the
// last '\', '/' or ':'; DOS wildcards without regard to case; hidden files,
// whose names start with '.', and directories never match), in name order,
// as one batch, each opened for reading only (read-only files go too). A
// file that cannot be opened or read is skipped before its header goes out;
// one that gives fewer bytes than its directory entry announced (it shrank
// while it was sent) cancels the exchange and is reported failed. True: every match was sent and acknowledged, and the
// closing header went out. False: a port outside 1 to 4, a specification
// longer than 79 characters or matching nothing (nothing sent, no buffer
// taken), no 1024-byte buffer, a failed header, data block or EOT (no further
// files, no closing header), or a skipped file (the others and the closing
// header still go).
bool YmSendFiles(uint16_t port, std::string fileSpec);

// Several specifications as one batch, with one closing header: the matches
// of each in turn, as YmSendFiles sends those of one. False as there, and
// also when one of the specifications matches nothing (the others still
// go); nothing is sent when none matches or one is longer than 79.
bool YmSendBatch(uint16_t port, const std::vector<std::string>& fileSpecs);

// Receives a batch into the current directory until the sender's empty
// header. Each file is stored under the header's name (up to its NUL, spaces
// included), reduced to its last component, with every control byte made
// '_', a leading '.' made '$' (no hidden file, none a shell reads), and,
// while an entry of that name exists, changed from the left with
// '$'. The file is created only where no entry of its name exists, so
// nothing is ever overwritten and no symlink is followed. A name that is
// empty, all spaces, "." or "..", or longer than 79 characters, a size text
// longer than 15, or a name with no free '$' form is refused: the exchange
// is cancelled at the first data prompt, as when the file cannot be
// created. A complete file is cut to the announced size, which only takes
// off the filling of the last block: data that ends short of the announced
// size fails the file (reported failed and deleted; the sender has had its
// EOT acknowledged, so the batch goes on).
// True: the empty header came and was acknowledged. False: a port outside 1
// to 4, no 1024-byte buffer, no header, or a file whose reception failed
// before its EOT (that file is deleted; earlier ones stay).
bool YmReceiveFiles(uint16_t port);

// How one file of a batch ended.
enum class YmFileResult : uint8_t {
  Sent,      // header, data and EOT acknowledged
  Skipped,   // sending: could not be opened or read, or its name does not fit a header
  Received,  // stored complete
  Refused,   // receiving: bad name or size text, no free name, or not created
  Failed,    // the exchange failed in this file, or its data fell short; a received file is deleted
};

// Why a file did not go whole.
enum class YmFileCause : uint8_t {
  None,
  Exchange,     // the exchange ended (Exchange says how: a cancel, no answer ...)
  NameRefused,  // empty, all spaces, "." or "..", over 79 characters
  SizeRefused,  // a size text over 15 characters, or one that is no size a file can have
  NoFreeName,   // every '$' form of the name is taken
  NotCreated,   // the create failed (IoCode)
  NotWritten,   // a write, the cut or the close failed (IoCode; 0: the disk was full)
  DataShort,    // the data ended before the size the header announced
  NameTaken,    // another entry took the free name while the file came; it is kept
  NotRead,      // sending: the open or a read failed (IoCode)
  NameTooLong,  // sending: the name does not fit a header
  Shrank,       // sending: the file gave fewer bytes than its directory entry announced
};

struct YmFileReport {
  std::string Name;   // the path sent, or the name stored under (the header's name if refused)
  std::string Given;  // receiving: the header's name reduced to its last component, as it came
  int64_t Size;       // bytes announced: the directory entry's size, the header's, or -1 if none
  int64_t Moved;      // bytes that went across: acknowledged or received; a stored file's length
  YmFileResult Result;
  YmFileCause Cause = YmFileCause::None;
  XferResult Exchange = XferOk;  // the block operation's result that ended the exchange
  uint16_t IoCode = 0;           // the file operation's DOS or run-time code
  bool Unconfirmed = false;      // sent: every block acknowledged, the EOT never answered
};

// How the file ended, in words for a report line ("sent", "refused, not
// stored" ...).
const char* YmFileResultText(YmFileResult result);
// Why, in words ("the data ended before the size announced" ...); the
// caller adds the code's or the exchange result's own text.
const char* YmFileCauseText(YmFileCause cause);

using YmReportHook = void (*)(uint16_t port, const YmFileReport& report);
// Installs the port's report hook; nullptr for none. False, and nothing
// changed, for a port outside 1 to 4.
bool YmSetReportHook(uint16_t port, YmReportHook hook);
