#include "transfer/private/YmHeader.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t Nul = 0;
constexpr uint8_t Space = ' ';
constexpr char FreeNameMark = '$';
constexpr char Dot = '.';
constexpr char ControlStandIn = '_';
constexpr uint8_t FirstPrintable = 0x20;
constexpr uint8_t Delete = 0x7F;

bool EndsField(uint8_t b) { return b == Nul || b == Space; }

// Where the name ends: at the first NUL, or, in a block that holds none, at
// the first space (or the block's end).
size_t NameEnd(const uint8_t* header) {
  const void* nul = std::memchr(header, Nul, YmHeaderSize);
  if (nul != nullptr) return static_cast<size_t>(static_cast<const uint8_t*>(nul) - header);
  size_t at = 0;
  while (at < YmHeaderSize && header[at] != Space) ++at;
  return at;
}

// A received name never puts terminal controls into a file name.
std::string WithoutControls(std::string_view name) {
  std::string out(name);
  for (char& ch : out) {
    const auto b = static_cast<uint8_t>(ch);
    if (b < FirstPrintable || b == Delete) ch = ControlStandIn;
  }
  return out;
}

bool Unusable(std::string_view name) {
  const bool allSpaces = name.find_first_not_of(' ') == std::string_view::npos;
  return allSpaces || name == "." || name == ".." || name.size() > YmNameMax;
}

// The name without any directory or drive before it.
std::string_view LastComponent(std::string_view name) {
  const size_t cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// A size text: digits after an optional '+', as senders write them and as
// C's own number readers take them. False for anything else (a sign '-', a
// stray character, a number past what a file position holds).
bool DecimalSize(std::string_view text, int64_t& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    const int digit = ch - '0';
    if (value > (INT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace

bool YmBuildHeader(std::string_view name, uint32_t size, uint8_t* header, int64_t modified) {
  std::memset(header, 0, YmHeaderSize);
  std::string digits = std::to_string(size) + static_cast<char>(Space);
  if (modified > 0) {
    char octal[24];
    std::snprintf(octal, sizeof octal, "%llo", static_cast<unsigned long long>(modified));
    digits += octal;
  }
  if (name.size() + 1 + digits.size() > YmHeaderSize) return false;
  std::memcpy(header, name.data(), name.size());
  std::memcpy(header + name.size() + 1, digits.data(), digits.size());  // after the NUL
  return true;
}

YmHeaderInfo YmReadHeader(const uint8_t* header) {
  YmHeaderInfo info;
  if (header[0] == Nul) return info;  // end of batch
  const size_t at = NameEnd(header);
  const std::string_view raw(reinterpret_cast<const char*>(header), at);

  size_t sizeStart = at + 1;
  // Spaces before the size ("name NUL SP 0") are no end of it.
  while (sizeStart < YmHeaderSize && header[sizeStart] == Space) ++sizeStart;
  size_t sizeEnd = sizeStart;
  while (sizeEnd < YmHeaderSize && !EndsField(header[sizeEnd])) ++sizeEnd;
  const std::string_view sizeText =
      sizeStart < YmHeaderSize
          ? std::string_view(reinterpret_cast<const char*>(header) + sizeStart, sizeEnd - sizeStart)
          : std::string_view();

  const std::string_view name = LastComponent(raw);
  info.Sent = std::string(name);
  info.Name = YmStoredName(name);
  int64_t size = 0;
  if (sizeText.empty()) {
    // No size announced: the file keeps every byte received.
  } else if (sizeText.size() <= YmSizeTextMax && DecimalSize(sizeText, size)) {
    info.Size = size;
  } else {
    info.SizeRefused = true;
  }
  info.Kind = Unusable(name) || info.SizeRefused ? YmHeaderKind::Refused : YmHeaderKind::File;
  return info;
}

std::string YmStoredName(std::string_view name) {
  std::string out = WithoutControls(name);
  if (!out.empty() && out.front() == Dot) out.front() = FreeNameMark;
  return out;
}

std::optional<std::string> YmFreeName(std::string name, const YmEntryExists& exists) {
  size_t next = 0;  // the character the next replacement takes
  while (exists(name)) {
    if (next >= name.size()) return std::nullopt;
    if (name[next] != Dot) name[next] = FreeNameMark;
    ++next;
  }
  return name;
}
