#pragma once
// The file of an Xmodem download: created (emptying one of that name) and
// kept from being left half written by an end of the program, written as
// the reception gives its bytes (transfer/XmReceiveFile.h), closed at the
// end, and deleted unless the download was complete.
#include <cstdint>
#include <string>

#include "platform/dos/DosFiles.h"
#include "transfer/XmReceiveFile.h"

class DownloadFile final : public XmFileSink {
 public:
  // Creates the file; Created() tells.
  explicit DownloadFile(const std::string& name);
  bool Created() const { return created_; }

  // The reception's writes; false when the disk failed or took less.
  bool Write(const uint8_t* data, uint32_t n) override;
  // Ends the download: the file closed, and deleted unless complete. What
  // went wrong locally, or "".
  std::string Finish(bool complete);

 private:
  std::string name_;
  FileRec file_;
  bool created_ = false;
  bool writeFailed_ = false;
  std::string problem_;
};
