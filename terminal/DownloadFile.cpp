#include "terminal/DownloadFile.h"

#include <algorithm>
#include <cstring>

DownloadFile::DownloadFile(const std::string& name, TransferBuffer& buffer)
    : name_(name), buffer_(buffer) {
  Assign(file_, name);
  pc::IoCheckingScope unchecked(false);
  Rewrite(file_, 1);
  const uint16_t error = IOResult();
  created_ = error == 0;
  if (created_) pc::EraseAtExit(file_);  // never left half written by an end of the program
  if (!created_) problem_ = "Cannot create " + name + ": " + pc::DosErrorText(error);
}

uint8_t* DownloadFile::Place() {
  inRoom_ = buffer_.Size - held_ < LongBlockSize;
  return inRoom_ ? overflowRoom_ : buffer_.Data + held_;
}

bool DownloadFile::Keep(uint16_t count) {
  const uint16_t room = static_cast<uint16_t>(buffer_.Size - held_);
  const uint16_t taken = std::min(count, room);
  if (inRoom_) std::memcpy(buffer_.Data + held_, overflowRoom_, taken);
  held_ = static_cast<uint16_t>(held_ + taken);
  if (held_ < buffer_.Size) return true;
  const bool written = !created_ || Write(buffer_.Data, buffer_.Size);
  held_ = static_cast<uint16_t>(count - taken);  // what did not fit comes first now
  if (held_) std::memcpy(buffer_.Data, overflowRoom_ + taken, held_);
  return written;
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
  if (complete && held_ > 0 && !Write(buffer_.Data, held_)) complete = false;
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
