#pragma once
// The file of an Xmodem download and the received bytes held for it in the
// transfer buffer.
//
// Blocks are received behind the held bytes; when a whole 1024-byte block
// would no longer fit there, the next block goes into a room of its own and
// the part that fits is copied behind the held bytes. The buffer is written
// out whenever it is full, so every accepted byte reaches the file in order
// and no block ever runs past the buffer's end.
#include <cstdint>
#include <string>

#include "platform/dos/DosFiles.h"
#include "transfer/TransferBuffer.h"
#include "transfer/XferTypes.h"

class DownloadFile {
 public:
  // Creates the file (emptying one of that name); Created() tells.
  DownloadFile(const std::string& name, TransferBuffer& buffer);
  bool Created() const { return created_; }

  // Where the next block is received: room for 1024 bytes.
  uint8_t* Place();
  // Keeps the block just received at Place(). False when the buffer had to
  // be written and the write failed.
  bool Keep(uint16_t count);
  // Ends the download: the rest written when complete, the file closed, and
  // deleted unless complete. What went wrong locally, or "".
  std::string Finish(bool complete);

 private:
  bool Write(const uint8_t* data, uint32_t n);

  std::string name_;
  TransferBuffer& buffer_;
  FileRec file_;
  bool created_ = false;
  bool writeFailed_ = false;
  std::string problem_;
  uint16_t held_ = 0;
  bool inRoom_ = false;           // the last Place() was the overflow room
  uint8_t overflowRoom_[LongBlockSize];
};
