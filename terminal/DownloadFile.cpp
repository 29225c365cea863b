#include "terminal/DownloadFile.h"

DownloadFile::DownloadFile(const std::string& name) : name_(name) {
  Assign(file_, name);
  pc::IoCheckingScope unchecked(false);
  Rewrite(file_, 1);
  const uint16_t error = IOResult();
  created_ = error == 0;
  if (created_) pc::EraseAtExit(file_);  // never left half written by an end of the program
  if (!created_) problem_ = "Cannot create " + name + ": " + pc::DosErrorText(error);
}

bool DownloadFile::Write(const uint8_t* data, uint32_t n) {
  pc::IoCheckingScope unchecked(false);
  uint32_t written = 0;
  BlockWrite(file_, data, n, &written);
  const bool ok = IOResult() == 0 && written == n;
  writeFailed_ |= !ok;
  return ok;
}

std::string DownloadFile::Finish(bool complete) {
  if (!created_) return problem_;
  pc::IoCheckingScope unchecked(false);
  pc::ForgetAtExit(file_);
  Close(file_);
  if (IOResult() != 0 && complete) {
    complete = false;
    problem_ = "Cannot close " + name_;
  }
  if (writeFailed_) problem_ = "Cannot write " + name_ + ": the disk took less than given";
  if (!complete) {
    Erase(file_);
    if (IOResult() != 0) problem_ = "The partial file " + name_ + " could not be deleted";
  }
  return problem_;
}
