#pragma once
// Text from outside (a received file name, a path a user or a peer gave) as
// it may be written to the host terminal: every control byte (0x00-0x1F and
// 0x7F) shown as \xHH, so that no name can move the cursor, clear the
// screen, retitle the window or hide what follows it. Other bytes stay as
// they are, so UTF-8 names read as they should.
#include <string>
#include <string_view>

namespace pc {

std::string Printable(std::string_view text);

}  // namespace pc
