/*
 * Holds one shared set of line-end maps and applies it both ways: to bytes bound for the screen
 * and to the key code for Enter. Parsing only fills the caller's struct, so a parsed list takes
 * effect once SetLineEndMaps copies it in.
 */
#include "platform/console/LineEnds.h"

#include "platform/console/Console.h"

namespace pc {

namespace {

LineEndMaps maps;
bool writingMapped = false;  // the replacement's own CR and LF go through as they are

struct MapName {
  const char* Name;
  bool Received;
  bool LineEndMaps::*Flag;
};
// crcrlf stands here twice, so a lookup must match the direction as well as the name.
constexpr MapName MapNames[] = {
    {"crcrlf", true, &LineEndMaps::ReceivedCrAsCrLf},
    {"lfcrlf", true, &LineEndMaps::ReceivedLfAsCrLf},
    {"crcrlf", false, &LineEndMaps::SentCrAsCrLf},
    {"crlf", false, &LineEndMaps::SentCrAsLf},
};

}  // namespace

void SetLineEndMaps(const LineEndMaps& m) { maps = m; }
const LineEndMaps& CurrentLineEndMaps() { return maps; }

bool ParseLineEndMap(std::string_view words, bool received, LineEndMaps& out, std::string& error) {
  const char* option = received ? "--imap" : "--omap";
  while (true) {
    // An empty word matches no name, so "crlf," sets its flag and then fails.
    const size_t comma = words.find(',');
    const std::string_view word = words.substr(0, comma);
    bool known = false;
    for (const MapName& m : MapNames) {
      if (m.Received == received && word == m.Name) {
        out.*m.Flag = true;
        known = true;
      }
    }
    if (!known) {
      error = std::string(option) + ": unknown map \"" + std::string(word) + "\" (" +
              (received ? "crcrlf, lfcrlf" : "crcrlf, crlf") + ")";
      return false;
    }
    if (comma == std::string_view::npos) return true;
    words.remove_prefix(comma + 1);
  }
}

bool WriteMappedLineEnd(uint8_t ch) {
  // ConsoleWrite asks here again for each replacement byte; without this test a mapped CR would
  // recurse endlessly.
  if (writingMapped) return false;
  if (!(ch == Cr && maps.ReceivedCrAsCrLf) && !(ch == Lf && maps.ReceivedLfAsCrLf)) return false;
  writingMapped = true;
  ConsoleWrite(Cr);
  ConsoleWrite(Lf);
  writingMapped = false;
  return true;
}

bool MappedKeyBytes(uint8_t code, KeyBytes& out) {
  if (code != Cr || !(maps.SentCrAsCrLf || maps.SentCrAsLf)) return false;
  out = KeyBytes{};
  // With both sent maps on, CR LF wins over LF alone.
  if (maps.SentCrAsCrLf) out.Bytes[out.Length++] = Cr;
  out.Bytes[out.Length++] = Lf;
  return true;
}

}  // namespace pc
