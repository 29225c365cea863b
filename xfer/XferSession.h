#pragma once
// One run of zuvuve-xfer on the emulated PC: the line wired to COM1, the
// driver and the engine initialised as at the program's start, COM1 opened
// as the terminal opens a port, the tool's own hooks installed; and the
// run's end through the run time's exit chain.
//
// Hooks: the abort hook answers true once SIGINT, SIGTERM or SIGHUP has come,
// once the line has hung up (the far end of stdio gone, a TCP peer closed, a
// device's carrier dropped after it was up), or once the line has brought
// nothing for the --silence bound, so the engine cancels the exchange
// properly. The same question is the engine's abort watch, asked all
// through its waits, so the cancel leaves at once rather than when the wait
// in hand would have ended; the waits' lengths on the wire stay as they are.
// The progress hook keeps one line on stderr up to date when stderr is a
// terminal.
#include <cstdint>
#include <string>

#include "xfer/XferOptions.h"
#include "transfer/XferTypes.h"

namespace xfertool {

inline constexpr uint16_t XferPort = 1;

// False with the reason in error; nothing stays open then.
bool StartSession(const XferOptions& options, std::string& error);

// The last progress the engine reported.
struct ProgressShown {
  uint16_t Block = 0;
  uint16_t Retries = 0;
  uint16_t Errors = 0;
  bool Drawn = false;  // a progress line stands on stderr
};
const ProgressShown& LastProgress();

// Why the abort hook answered true, if it did.
enum class StopCause : uint8_t { None, Signal, HungUp, Silence };
StopCause WhyStopped();
// In words, for the last line ("" for None).
const char* StopNote(StopCause cause);

// Lets what COM1 has queued leave (bounded), and ends the program through
// the exit chain with the status.
[[noreturn]] void EndSession(int status);

}  // namespace xfertool
