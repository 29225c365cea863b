#pragma once
// Telling the user that the host refused line settings. The emulated UART
// keeps its registers as the driver wrote them, so the program on it cannot
// know; the programs ask here after they have opened or set a port, and
// show the text in their own way.
#include <string>

namespace pc {

// True, once per refusal, when the line on COM n (1..4) refused the settings
// the driver last wrote; text then names the port, the settings, the host's
// reason and the line, as in
// "COM2 refused 19200,E,7,1: Operation not supported (/dev/ttyUSB0)".
bool TakeLineRefusalText(int com, std::string& text);

}  // namespace pc
