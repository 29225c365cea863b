// The Ymodem header reader and the free-name search fed arbitrary bytes.
// The input, cut or padded with NULs to 128 bytes, is a received header.
// What the reader takes must be a name that stays in the current directory
// and a size in range, never a hidden name; a name the builder wrote (with
// or without a time after the size) must read back unchanged;
// a free name must be free.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/FuzzMachine.h"
#include "transfer/private/YmHeader.h"

namespace {

using fuzzsupport::Fail;

bool HasSeparator(std::string_view s) { return s.find_first_of("\\/:") != std::string_view::npos; }

void CheckRead(const uint8_t* block) {
  const YmHeaderInfo info = YmReadHeader(block);
  if (info.Kind == YmHeaderKind::EndOfBatch && block[0] != 0) {
    Fail("a header with a name read as the end of the batch");
  }
  if (info.Kind != YmHeaderKind::File) return;
  if (info.Name.empty() || info.Name.size() > YmNameMax) Fail("name length", info.Name.size());
  if (info.Name == "." || info.Name == "..") Fail("a name that leaves the directory");
  if (HasSeparator(info.Name)) Fail("a name with a directory part");
  for (char ch : info.Name) {
    if (static_cast<uint8_t>(ch) < 0x20 || ch == 0x7F) Fail("a name with a control byte");
  }
  if (info.Name.find_first_not_of(' ') == std::string::npos) Fail("a name of spaces only");
  if (info.Name.front() == '.') Fail("a hidden name");
  if (info.Size && *info.Size < 0) Fail("negative size", *info.Size);
}

// Builds a header from the input's text and reads it back.
void CheckRoundTrip(const uint8_t* data, size_t size) {
  if (size < 4) return;
  uint32_t fileSize;
  std::memcpy(&fileSize, data, 4);
  fileSize &= 0x7FFFFFFF;
  const std::string name(reinterpret_cast<const char*>(data + 4), std::min<size_t>(size - 4, 140));
  uint8_t block[YmHeaderSize];
  // Half the inputs carry a time of last change after the size.
  const int64_t modified = (data[0] & 1) != 0 ? int64_t{fileSize} * 3 + 1 : 0;
  if (!YmBuildHeader(name, fileSize, block, modified)) {
    for (uint8_t b : block) {
      if (b != 0) Fail("a refused header is not all zero");
    }
    return;
  }
  CheckRead(block);
  // Spaces read back; control bytes come back as '_', so leave them out.
  const bool controls = std::any_of(name.begin(), name.end(), [](char ch) {
    return static_cast<uint8_t>(ch) < 0x20 || ch == 0x7F;
  });
  const bool plain = name.size() <= YmNameMax && name != "." && name != ".." && !controls &&
                     name.find_first_not_of(' ') != std::string::npos && name.front() != '.' &&
                     name.find_first_of("\\/:") == std::string::npos;
  if (!plain) return;
  const YmHeaderInfo back = YmReadHeader(block);
  if (back.Kind != YmHeaderKind::File || back.Name != name) Fail("the name did not read back");
  if (!back.Size || static_cast<uint32_t>(*back.Size) != fileSize) Fail("the size did not read back");
}

// The existing names are the input's words; the free name must not be one.
void CheckFreeName(const uint8_t* data, size_t size) {
  std::set<std::string, std::less<>> existing;
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      existing.insert(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  const std::string wanted = existing.empty() ? word : *existing.begin();
  const auto free = YmFreeName(wanted, [&](std::string_view n) { return existing.count(n) > 0; });
  if (!free) return;
  if (existing.count(*free) > 0) Fail("the free name exists");
  if (free->size() != wanted.size()) Fail("the free name changed length");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t block[YmHeaderSize] = {};
  std::memcpy(block, data, std::min(size, YmHeaderSize));
  CheckRead(block);
  CheckRoundTrip(data, size);
  if (size < 512) CheckFreeName(data, size);
  return 0;
}
