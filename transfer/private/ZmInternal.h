#pragma once
// Internal to the Zmodem layer: the report hooks, the progress call and the
// limits both directions share.
#include <cstdint>

#include "transfer/Zmodem.h"

namespace zm {

// An exchange gives up after this many unanswered prompts or resent frames
// in a row.
inline constexpr uint16_t AnswerLimit = 10;
// A receiver gives up on a file after this many failures in a row at one
// position (the sender shortens its subpackets after each).
inline constexpr uint16_t PositionErrorLimit = 20;
// A sender's ZRQINIT goes again this often, within the wait for ZRINIT.
inline constexpr uint16_t StartTries = 12;

void Report(uint16_t port, const YmFileReport& report);
// The progress hook, with the position in kilobytes as the block.
void Progress(uint16_t port, uint32_t position);
// Counts a failure towards the progress hook's figures.
void CountError(uint16_t port);
// A fresh exchange: no retries, no errors counted.
void BeginExchange(uint16_t port);

}  // namespace zm
