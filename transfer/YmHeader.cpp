#include "transfer/private/YmHeader.h"

#include <cstring>

namespace {

constexpr uint8_t Nul = 0;
constexpr uint8_t Space = ' ';
constexpr char FreeNameMark = '$';
constexpr char Dot = '.';

bool EndsField(uint8_t b) { return b == Nul || b == Space; }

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
  size_t at = 0;
  while (at < YmHeaderSize && !EndsField(header[at])) ++at;
  const std::string_view raw(reinterpret_cast<const char*>(header), at);
  if (raw.empty()) return info;  // end of batch

  const size_t sizeStart = at + 1;
  size_t sizeEnd = sizeStart;
  while (sizeEnd < YmHeaderSize && !EndsField(header[sizeEnd])) ++sizeEnd;
  const std::string_view sizeText =
      sizeStart < YmHeaderSize
          ? std::string_view(reinterpret_cast<const char*>(header) + sizeStart, sizeEnd - sizeStart)
          : std::string_view();

  const std::string_view name = LastComponent(raw);
  info.Name = std::string(name);
  const bool longSize = sizeText.size() > YmSizeTextMax;
  if (!longSize) info.Size = DecimalSize(sizeText);
  const bool badName = name.empty() || name == "." || name == ".." || name.size() > YmNameMax;
  info.Kind = badName || longSize ? YmHeaderKind::Refused : YmHeaderKind::File;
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
