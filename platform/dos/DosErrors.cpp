// errno to DOS and run-time error codes, and their texts: one table each.
#include <cerrno>
#include <cstdint>

#include "platform/dos/DosFiles.h"

namespace pc {

namespace {

// Both lookups scan a small constant table from the top and return the first match, so they keep
// no state and need no order of calls. An errno becomes a code when an operation fails, and that
// code can later be turned into text.
struct ErrnoCode {
  int Errno;
  uint16_t Code;
};

// A row here overrides the fallback of every caller. ENOENT is always 2 here; OpenErrorCode tests
// for a missing directory first and answers 3 itself.
constexpr ErrnoCode ErrnoCodes[] = {
    {ENOENT, DosFileNotFound},
    {ENXIO, DosFileNotFound},  // a FIFO with no reader, a device not there
    {ENODEV, DosFileNotFound},
    {ENOTDIR, DosPathNotFound},
    {ENAMETOOLONG, DosPathNotFound},
    {ELOOP, DosPathNotFound},
    {EMFILE, DosTooManyOpenFiles},
    {ENFILE, DosTooManyOpenFiles},
    {EACCES, DosAccessDenied},
    {EPERM, DosAccessDenied},
    {EROFS, DosAccessDenied},
    {EISDIR, DosAccessDenied},
    {ETXTBSY, DosAccessDenied},
    {EBUSY, DosAccessDenied},
    {EBADF, DosInvalidHandle},
    {ENOMEM, DosNotEnoughMemory},
    {EEXIST, DosFileExists},
    {EINVAL, DosInvalidFunction},
};

struct CodeText {
  uint16_t Code;
  const char* Text;
};

constexpr CodeText CodeTexts[] = {
    {0, "No error"},
    {DosInvalidFunction, "Invalid function"},
    {DosFileNotFound, "File not found"},
    {DosPathNotFound, "Path not found"},
    {DosTooManyOpenFiles, "Too many open files"},
    {DosAccessDenied, "Access denied"},
    {DosInvalidHandle, "Invalid handle"},
    {DosNotEnoughMemory, "Not enough memory"},
    {DosInvalidAccess, "Invalid access code"},
    {DosNoMoreFiles, "No more files"},
    {DosFileExists, "File exists"},
    {DiskReadError, "Disk read error"},
    {DiskWriteError, "Disk write error"},
    {FileNotOpen, "File not open"},
};

}  // namespace

uint16_t DosErrorFromErrno(int err, uint16_t fallback) {
  for (const ErrnoCode& entry : ErrnoCodes) {
    if (entry.Errno == err) return entry.Code;
  }
  // EIO has no row, so a failed read gives 100 and a failed write 101, each from its caller's
  // fallback.
  return fallback;
}

// Never returns null; the texts are literals, so callers need not free them.
const char* DosErrorText(uint16_t code) {
  for (const CodeText& entry : CodeTexts) {
    if (entry.Code == code) return entry.Text;
  }
  return "Unknown error";
}

// Zero must be caught before the table, which would answer "No error".
const char* ShortWriteText(uint16_t code) { return code == 0 ? "Disk full" : DosErrorText(code); }

}  // namespace pc
