#pragma once
// Internal to the Zmodem layer: the subpacket that follows ZFILE, built for
// a file to send and read from a sender. Pure functions, no I/O, so the
// reader can be fed any bytes at all.
//
// Layout: the name, NUL, then the size in decimal, the modification time in
// octal seconds since 1970, the mode in octal, a serial number, the files
// and the bytes still to come, each after a space, and a NUL. Everything
// after the size may be missing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transfer/private/YmHeader.h"

namespace zm {

// Writes the subpacket into out (room for `most`); the bytes written, or 0
// when it does not fit.
size_t BuildFileInfo(std::string_view name, uint32_t size, int64_t mtime, uint32_t filesLeft,
                     int64_t bytesLeft, uint8_t* out, size_t most);

struct FileInfo {
  // Name and size as the Ymodem batch takes them: the name to store under
  // (its last component, controls as '_'), as it came, and the announced
  // size. Refused: a name the batch would refuse, a size text that is there
  // but is no number within 0 to 2^31 - 1 (SizeRefused).
  YmHeaderInfo Take;
  std::optional<int64_t> ModTime;  // seconds since 1970, if one is given
};

FileInfo ReadFileInfo(const uint8_t* data, size_t n);

}  // namespace zm
