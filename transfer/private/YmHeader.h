#pragma once
// The Ymodem header block: building it for a file, and reading one that came
// from a sender. Pure functions over 128 bytes, with no state and no I/O, so
// the reader can be fed any bytes at all.
//
// Layout: the name, a NUL, the size as decimal digits, a space, the time of
// the file's last change in octal (ours: when it is known), NUL bytes to the
// end of the 128. An all-NUL block (empty name) ends a batch. Senders may
// put more after the size (lrzsz: modification time, mode and counts, each
// after a space); the reader ignores it. Names may hold spaces ("my file.txt"
// from lrzsz), so the NUL ends a name; only a block with no NUL at all has
// its name ended by a space.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t YmHeaderSize = 128;
inline constexpr size_t YmNameMax = 79;      // received names and file specifications
inline constexpr size_t YmSizeTextMax = 15;  // digits of a received size

// The file specifications of a batch to send fit: none is longer than a
// name may be.
inline bool YmSpecsFit(const std::vector<std::string>& specs) {
  for (const std::string& spec : specs) {
    if (spec.size() > YmNameMax) return false;
  }
  return true;
}

// Sets all 128 bytes to zero, then writes name, NUL, size digits, space,
// and, when modified is above 0, the time of the file's last change (seconds
// since 1970, UTC) in octal digits after the space, as Ymodem receivers read
// it to date the file. False, with the block all zero, when they do not fit
// in 128 bytes.
bool YmBuildHeader(std::string_view name, uint32_t size, uint8_t* header, int64_t modified = 0);

enum class YmHeaderKind : uint8_t {
  EndOfBatch,  // empty name
  File,        // Name is usable, Size may be announced
  Refused,     // the name or size text cannot be taken (Name holds what was read)
};

struct YmHeaderInfo {
  YmHeaderKind Kind = YmHeaderKind::EndOfBatch;
  // The name to store under: the part after the last '\', '/' or ':', made
  // safe by YmStoredName.
  std::string Name;
  std::string Sent;             // the same part as it came, control bytes and all
  std::optional<int64_t> Size;  // the announced size, if there is a size text
  bool SizeRefused = false;     // a size text that is no size this side can take
};

// Reads a received header: the name up to the first NUL (up to the first
// space when the block holds no NUL), the size text after it (spaces before
// it skipped) up to the next space or NUL. An empty size text announces no
// size; digits, with an optional '+', announce one of any size a file can
// have. Only a block that starts with NUL ends the batch. Refused: a name
// that, reduced, is empty, "." or "..", all spaces, or longer than 79
// characters; a size text longer than 15 characters or that is no such
// number (a '-' sign, other characters, past 2^63 - 1: SizeRefused).
YmHeaderInfo YmReadHeader(const uint8_t* header);

// The name a received file is stored under, from the last component of the
// name its sender gave: every control byte (0x00-0x1F, 0x7F) becomes '_',
// and a leading '.' becomes '$', so that no sender plants a hidden file or
// one a shell reads at its start (.bashrc, .profile). Other protocols'
// receivers use the same rule.
std::string YmStoredName(std::string_view name);

// The free name for `name`: while an entry of the current name exists, the
// next character from the left becomes '$' ('.' is kept and the same name is
// tested again). Nothing when every form exists.
using YmEntryExists = std::function<bool(std::string_view name)>;
std::optional<std::string> YmFreeName(std::string name, const YmEntryExists& exists);
