#pragma once
// The file of an Xmodem download: written aside, beside the file of its
// name (a staged write, platform/dos/DosFiles.h), and kept from being left
// half written by an end of the program; written as the reception gives its
// bytes (transfer/XmReceiveFile.h); at the end put in place of that file
// when complete, and deleted otherwise. A file of the name, or the one a
// symlink of the name points to, is not touched before the download is
// complete.
#include <cstdint>
#include <string>

#include "platform/dos/DosFiles.h"
#include "transfer/XmReceiveFile.h"

class DownloadFile final : public XmFileSink {
 public:
  // Creates the staged file; Created() tells.
  explicit DownloadFile(const std::string& name);
  bool Created() const { return created_; }

  // The reception's writes; false when the disk failed or took less.
  bool Write(const uint8_t* data, uint32_t n) override;
  // Ends the download: the file put in place when complete, deleted
  // otherwise. What went wrong locally, or "".
  std::string Finish(bool complete);

 private:
  std::string name_;
  FileRec file_;
  bool created_ = false;
  std::string writeProblem_;  // the first failed write's, if any
  std::string problem_;
};
