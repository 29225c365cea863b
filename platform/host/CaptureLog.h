#pragma once
// The capture log (machine option --log FILE): every byte the port the
// program has open receives, appended raw to FILE, as picocom's --logfile
// and tio's --log keep one. With timestamps (--log-timestamps) each line of
// the log starts with the host's local time, "[2027-01-04 02:10:05.123] ".
//
// How it works
// - Between each attached line and its UART stands a LoggedLine that
//   passes every call through. It sees the port open and close (the UART
//   tells its line when OUT2 changes) and copies what the UART takes from
//   the line while the port is open: the log holds the line's bytes as they
//   came, transfers included, whatever the console makes of them.
// - Bytes gather in memory and go to the file when the machine is about to
//   sleep (the idle policy flushes every line), when a good deal waits, and
//   at the end.
// - A failing write (disk full, file size limit, a device gone) stops the
//   log with a note on the screen; the terminal goes on.
#include <string>

namespace pc {

// Opens path for appending (made if missing) and puts the wrappers between
// the machine's attached lines and their UARTs. False with the reason when
// the file cannot be opened; nothing changes then.
bool StartCaptureLog(const std::string& path, bool timestamps, std::string& error);
// Writes what waits, gives the UARTs their lines back and closes the file.
// Nothing when no log runs.
void StopCaptureLog();
bool CaptureLogRunning();
// Why a failing write stopped the log ("" while it writes).
std::string CaptureLogFailure();

// Test aid: the time source for the timestamps, in milliseconds since the
// epoch (nullptr: the host's real-time clock).
void SetCaptureLogClock(long long (*nowMs)());

}  // namespace pc
