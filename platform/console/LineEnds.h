#pragma once
// Line-end maps of the console (machine options --imap and --omap, as
// picocom has them): a far side that ends its lines with CR alone (or LF
// alone) shows one line under the other, and Enter can send CR LF or LF to
// a far side that wants it. Off by default: the console then shows and
// sends every byte as it is.
//
// How it works
// - The maps sit where the ANSI driver does, between the program's console
//   and the screen, and in the console's keypad: the terminal's received
//   bytes reach the screen through ConsoleWrite and its keys leave through
//   ConsoleKeyBytes, and only the terminal uses those. Transfers and host
//   mode read and write the driver directly, so they see the line's raw
//   bytes whatever the maps say.
// - Received: crcrlf shows a CR as CR LF, lfcrlf an LF as CR LF (through
//   the ANSI driver when it is loaded). Sent: crcrlf sends the Enter key's
//   CR as CR LF, crlf as LF.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/AnsiConsole.h"

namespace pc {

struct LineEndMaps {
  bool ReceivedCrAsCrLf = false;  // --imap crcrlf
  bool ReceivedLfAsCrLf = false;  // --imap lfcrlf
  bool SentCrAsCrLf = false;      // --omap crcrlf
  bool SentCrAsLf = false;        // --omap crlf
  friend bool operator==(const LineEndMaps&, const LineEndMaps&) = default;
};

void SetLineEndMaps(const LineEndMaps& maps);
const LineEndMaps& CurrentLineEndMaps();

// Reads the words of --imap (received true) or --omap: names separated by
// commas. False with the reason for an unknown name (maps keeps the names
// read before it).
bool ParseLineEndMap(std::string_view words, bool received, LineEndMaps& maps,
                     std::string& error);

// For ConsoleWrite: true when ch is mapped, in which case its replacement
// has been written through ConsoleWrite already.
bool WriteMappedLineEnd(uint8_t ch);
// For ConsoleKeyBytes: true when the key code is mapped, with its bytes in
// out.
bool MappedKeyBytes(uint8_t code, KeyBytes& out);

}  // namespace pc
