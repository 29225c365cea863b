#pragma once
// A file of a received batch (Ymodem or Zmodem) while it comes: created
// only under a free form of its header's name, its first fault kept as the
// cause, erased at the program's end until it is finished, deleted when it
// does not come whole. Each receiver extends it with what its own protocol
// tracks of the file.
#include <cstdint>

#include "platform/dos/DosFiles.h"
#include "transfer/Ymodem.h"
#include "transfer/private/YmHeader.h"

struct YmIncoming {
  FileRec File;
  bool Created = false;
  uint16_t Fill = 0;    // bytes waiting in the buffer
  int64_t Stored = 0;   // bytes written to the file
  bool WriteOk = true;  // every write so far succeeded
  YmFileCause Cause = YmFileCause::None;  // why the file did not come whole
  uint16_t IoCode = 0;
};

// Keeps the cause unless one is kept already: the first one is the cause.
void YmFault(YmIncoming& in, YmFileCause cause, uint16_t code = 0);

// Writes the Fill bytes waiting at data (the receiver's buffer) to the
// file and empties the buffer. After a failed write nothing more is
// written; the caller decides what it means for the exchange. False once a
// write has failed.
bool YmWriteOut(const uint8_t* data, YmIncoming& in);

// How the file is created: a new entry of that name (RewriteNew), or a
// staged file renamed to it once whole (RewriteStaged).
enum class YmCreate : uint8_t { New, Staged };

// Creates the file under a free form of the header's name, tells the port's
// name hook, and marks it for erasing at the program's end. False when the
// header is refused or the create fails; report says which name, in says
// why.
bool YmCreateFile(uint16_t port, const YmHeaderInfo& h, YmIncoming& in, YmFileReport& report,
                  YmCreate how);

// Closes and deletes a created file; nothing when none was created.
void YmDiscard(YmIncoming& in);
