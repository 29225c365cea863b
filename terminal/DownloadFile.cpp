/*
 * Stages a download under a temporary file and settles its fate once, in Finish. The constructor
 * records whether staging worked, Write reports each block's success, and Finish either commits
 * the file or closes and erases it. Runtime checking is off in each step, so errors arrive through
 * IOResult.
 */
#include "terminal/DownloadFile.h"

DownloadFile::DownloadFile(const std::string& name) : name_(name) {
  Assign(file_, name);
  pc::IoCheckingScope unchecked(false);
  // A record size of 1 makes the counts in Write bytes.
  RewriteStaged(file_, 1);
  const uint16_t error = IOResult();
  created_ = error == 0;
  if (created_) pc::EraseAtExit(file_);  // never left half written by an end of the program
  if (!created_) problem_ = "Cannot create " + name + ": " + pc::DosErrorText(error);
}

bool DownloadFile::Write(const uint8_t* data, uint32_t n) {
  pc::IoCheckingScope unchecked(false);
  uint32_t written = 0;
  BlockWrite(file_, data, n, &written);
  const uint16_t error = IOResult();
  if (error == 0 && written == n) return true;
  if (writeProblem_.empty()) writeProblem_ = "Cannot write " + name_ + ": " + pc::ShortWriteText(error);
  return false;
}

std::string DownloadFile::Finish(bool complete) {
  if (!created_) return problem_;
  pc::IoCheckingScope unchecked(false);
  pc::ForgetAtExit(file_);
  if (complete) {
    CommitStaged(file_);  // deletes the staged file itself when it fails
    if (const uint16_t error = IOResult()) {
      problem_ = "Cannot put " + name_ + " in place: " + pc::DosErrorText(error);
    }
    return problem_;
  }
  Close(file_);
  (void)IOResult();
  // An erase failure below replaces this text, since a leftover file matters more.
  if (!writeProblem_.empty()) problem_ = writeProblem_;
  Erase(file_);
  if (IOResult() != 0) problem_ = "The partial file of " + name_ + " could not be deleted";
  return problem_;
}
