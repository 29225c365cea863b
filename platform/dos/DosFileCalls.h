#pragma once
// Internal to the file services (DosFiles.cpp, DosStaged.cpp): the steps
// every file-variable operation is made of, and the rules of opening.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/dos/DosFiles.h"

namespace pc::filecalls {

inline constexpr mode_t NewFilePermissions = 0666;  // less the umask

// The boundary, then whether the operation may run (no result pending).
bool Begin();
// Sets the pending result unless one is pending already.
void Fail(uint16_t code);
void FailErrno(uint16_t fallback);
// With checking on, a pending result ends the program.
void Check();

// No write permission bit at all: DOS's read-only attribute.
bool IsReadOnly(const struct stat& st);
// The code for a failed open or create of path.
uint16_t OpenErrorCode(int err, const std::string& path);
// open(2) with O_CLOEXEC and O_NONBLOCK, retried after a signal.
int OpenRetrying(const std::string& path, int flags, mode_t mode = 0);
// True, with 2 pending, when path names anything but a regular file or a
// directory.
bool RefusedEntry(const std::string& path);
// fstat of a descriptor just opened; on failure it is closed, the code set.
bool StatOpened(int fd, struct stat& st);
// The descriptor must be a regular file; it blocks from then on. On failure
// it is closed, 2 or the errno's code set.
bool RegularOpened(int fd, struct stat& st);
void CloseIfOpen(FileRec& f);
bool ValidRecSize(uint16_t recSize);
void Opened(FileRec& f, int fd, uint8_t access, uint16_t recSize);
// Erase of a staged write: deletes the staged file. False when f is none.
bool EraseStaged(FileRec& f);

}  // namespace pc::filecalls
