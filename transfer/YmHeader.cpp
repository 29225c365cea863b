#include "transfer/private/YmHeader.h"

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

// A decimal number of one digit or more within 0 to 2^31 - 1.
std::optional<int32_t> DecimalSize(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

bool YmBuildHeader(std::string_view name, uint32_t size, uint8_t* header) {
  std::memset(header, 0, YmHeaderSize);
  const std::string digits = std::to_string(size);
  if (name.size() + 1 + digits.size() + 1 > YmHeaderSize) return false;
  std::memcpy(header, name.data(), name.size());
  size_t at = name.size() + 1;  // after the NUL
  std::memcpy(header + at, digits.data(), digits.size());
  header[at + digits.size()] = Space;
  return true;
}

YmHeaderInfo YmReadHeader(const uint8_t* header) {
  YmHeaderInfo info;
  if (header[0] == Nul) return info;  // end of batch
  const size_t at = NameEnd(header);
  const std::string_view raw(reinterpret_cast<const char*>(header), at);

  const size_t sizeStart = at + 1;
  size_t sizeEnd = sizeStart;
  while (sizeEnd < YmHeaderSize && !EndsField(header[sizeEnd])) ++sizeEnd;
  const std::string_view sizeText =
      sizeStart < YmHeaderSize
          ? std::string_view(reinterpret_cast<const char*>(header) + sizeStart, sizeEnd - sizeStart)
          : std::string_view();

  const std::string_view name = LastComponent(raw);
  info.Sent = std::string(name);
  info.Name = WithoutControls(name);
  const bool longSize = sizeText.size() > YmSizeTextMax;
  if (!longSize) info.Size = DecimalSize(sizeText);
  info.Kind = Unusable(name) || longSize ? YmHeaderKind::Refused : YmHeaderKind::File;
  return info;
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
