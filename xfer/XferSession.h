#pragma once
// One run of zuvuve-xfer on the emulated PC: the line wired to COM1, the
// driver and the engine initialised as at the program's start, COM1 opened
// as the terminal opens a port, the tool's own hooks installed; and the
// run's end through the run time's exit chain.
//
// Hooks: the abort hook answers true once SIGINT, SIGTERM or SIGHUP has come,
// or once the far end of a stdio line has gone, so the engine cancels the
// exchange properly; the progress hook keeps one line on stderr up to date
// when stderr is a terminal.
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

// Lets what COM1 has queued leave (bounded), and ends the program through
// the exit chain with the status.
[[noreturn]] void EndSession(int status);

}  // namespace xfertool
