#pragma once
// The Ymodem header block: building it for a file, and reading one that came
// from a sender. Pure functions over 128 bytes, with no state and no I/O, so
// the reader can be fed any bytes at all.
//
// Layout: the name, a NUL, the size as decimal digits, a space, NUL bytes to
// the end of the 128. An all-NUL block (empty name) ends a batch. Senders may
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

inline constexpr size_t YmHeaderSize = 128;
inline constexpr size_t YmNameMax = 79;      // received names and file specifications
inline constexpr size_t YmSizeTextMax = 15;  // digits of a received size

// Sets all 128 bytes to zero, then writes name, NUL, size digits, space.
// False, with the block all zero, when they do not fit in 128 bytes.
bool YmBuildHeader(std::string_view name, uint32_t size, uint8_t* header);

enum class YmHeaderKind : uint8_t {
  EndOfBatch,  // empty name
  File,        // Name is usable, Size may be announced
  Refused,     // the name or size text cannot be taken (Name holds what was read)
};

struct YmHeaderInfo {
  YmHeaderKind Kind = YmHeaderKind::EndOfBatch;
  // The name to store under: the part after the last '\', '/' or ':', each
  // control byte (0x00-0x1F, 0x7F) replaced by '_'.
  std::string Name;
  std::string Sent;             // the same part as it came, control bytes and all
  std::optional<int32_t> Size;  // the announced size, if the size text is one
};

// Reads a received header: the name up to the first NUL (up to the first
// space when the block holds no NUL), the size text after it up to the next
// space or NUL. A size text that is not a decimal number within 0 to
// 2^31 - 1 announces no size. Only a block that starts with NUL ends the
// batch. Refused: a name that, reduced, is empty, "." or "..", all spaces,
// or longer than 79 characters, or a size text longer than 15 characters.
YmHeaderInfo YmReadHeader(const uint8_t* header);

// The free name for `name`: while an entry of the current name exists, the
// next character from the left becomes '$' ('.' is kept and the same name is
// tested again). Nothing when every form exists.
using YmEntryExists = std::function<bool(std::string_view name)>;
std::optional<std::string> YmFreeName(std::string name, const YmEntryExists& exists);
