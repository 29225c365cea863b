#pragma once
// Text from outside (a received file name, a path a user or a peer gave) as
// it may be written to the host terminal: every control byte (0x00-0x1F,
// 0x7F, and the C1 controls 0x80-0x9F, raw or as UTF-8 U+0080-U+009F) and
// every byte that is not part of well-formed UTF-8 shown as \xHH, so that no
// name can move the cursor, clear the screen, retitle the window or hide
// what follows it. Well-formed UTF-8 stays as it is, so names read as they
// should.
#include <string>
#include <string_view>

namespace pc {

std::string Printable(std::string_view text);

}  // namespace pc
