#include "transfer/private/ZmFileInfo.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace zm {

namespace {

constexpr char Space = ' ';
constexpr size_t ModTimeDigitsMost = 22;
// A plain file that its owner may write and everyone read: the receiver
// applies its own umask to it, as to a file it creates.
constexpr const char* RegularFileMode = "100644";  // octal digits of any 64-bit time

std::string Octal(int64_t v) {
  if (v <= 0) return "0";
  std::string out;
  for (auto u = static_cast<uint64_t>(v); u > 0; u >>= 3) out.insert(out.begin(), static_cast<char>('0' + (u & 7)));
  return out;
}

std::string_view LastComponent(std::string_view name) {
  const size_t cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

std::optional<int64_t> OctalValue(std::string_view text) {
  if (text.empty() || text.size() > ModTimeDigitsMost - 1) return std::nullopt;
  int64_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '7') return std::nullopt;
    v = v * 8 + (ch - '0');
  }
  return v;
}

// The next field of the text after the name: up to a space or the end.
std::string_view NextField(std::string_view& rest) {
  const size_t end = rest.find(Space);
  const std::string_view field = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return field;
}

}  // namespace

size_t BuildFileInfo(std::string_view name, uint32_t size, int64_t mtime, uint32_t filesLeft,
                     int64_t bytesLeft, uint8_t* out, size_t most) {
  const std::string fields = std::to_string(size) + ' ' + Octal(mtime) + ' ' + RegularFileMode + " 0 " +
                             std::to_string(filesLeft) + ' ' + std::to_string(bytesLeft);
  const size_t n = name.size() + 1 + fields.size() + 1;
  if (n > most) return 0;
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = 0;
  std::memcpy(out + name.size() + 1, fields.data(), fields.size());
  out[n - 1] = 0;
  return n;
}

FileInfo ReadFileInfo(const uint8_t* data, size_t n) {
  const std::string_view all(reinterpret_cast<const char*>(data), n);
  const size_t nul = all.find('\0');
  const std::string_view raw = all.substr(0, nul);
  std::string_view rest =
      nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);
  rest = rest.substr(0, rest.find('\0'));
  const std::string_view sizeText = NextField(rest);
  const std::string_view timeText = NextField(rest);

  // The Ymodem batch's own reading of the name and size, from a header
  // block of its form: the same rules, the same refusals.
  const std::string_view name = LastComponent(raw);
  uint8_t block[YmHeaderSize] = {};
  const size_t keep = std::min(name.size(), YmNameMax + 1);  // still too long if it was
  const size_t sizeKeep = std::min(sizeText.size(), YmSizeTextMax + 1);
  const bool fits = keep + 1 + sizeKeep + 1 <= YmHeaderSize && !name.empty();
  if (fits) {
    std::memcpy(block, name.data(), keep);
    if (sizeKeep > 0) std::memcpy(block + keep + 1, sizeText.data(), sizeKeep);
    block[keep + 1 + sizeKeep] = static_cast<uint8_t>(Space);
  }
  FileInfo info;
  info.Take = fits ? YmReadHeader(block) : YmHeaderInfo{};
  if (name.size() > keep) info.Take.Sent = std::string(name);
  // Positions travel in 32 bits: a file of 2 GiB or more cannot come.
  const bool badSize = (!sizeText.empty() && !info.Take.Size) ||
                       (info.Take.Size && *info.Take.Size > INT32_MAX);
  info.Take.SizeRefused = info.Take.SizeRefused || badSize;
  if (!fits || name.size() > keep || badSize) info.Take.Kind = YmHeaderKind::Refused;
  info.ModTime = OctalValue(timeText);
  return info;
}

}  // namespace zm
