#pragma once
// The command line of zuvuve-xfer, the headless transfer tool:
//
// (each form also takes --silence SECONDS and --fast)
//   zuvuve-xfer [--line SPEC] [--clock-rate N] send --xmodem|--xmodem-1k FILE
//   zuvuve-xfer [--line SPEC] [--clock-rate N] receive --xmodem [--checksum] FILE
//   zuvuve-xfer [--line SPEC] [--clock-rate N] send --ymodem FILESPEC...
//   zuvuve-xfer [--line SPEC] [--clock-rate N] receive --ymodem
//   zuvuve-xfer [--line SPEC] [--clock-rate N] send --zmodem FILESPEC...
//   zuvuve-xfer [--line SPEC] [--clock-rate N] receive --zmodem
//
// SPEC is what zuvuve's --comN takes, plus `stdio` (the default): the
// process's own standard input and output, as sx and rx use them. A device
// line runs at 19200 8N1 unless --speed BAUD, --data-bits N, --parity P and
// --stop-bits N (or the SPEC's own ",SPEED,FRAME") fix it otherwise; these
// words are refused for any other kind of line. Parsing only reads the
// words; nothing is opened here.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/backends/LineSpec.h"

namespace xfertool {

inline constexpr int ExitOk = 0;
inline constexpr int ExitTransferFailed = 1;
inline constexpr int ExitBadUsage = 2;

// Longer than any wait of the protocols (a receiver prompts for 200 s, a
// sender waits 120 s for its receiver): only a peer that has gone meets it.
inline constexpr uint32_t DefaultSilenceSeconds = 300;

enum class Direction : uint8_t { Send, Receive };
// The protocols a run can speak: Xmodem with 128-byte or 1K blocks, and
// the Ymodem and Zmodem batches.
enum class Protocol : uint8_t { None, Xmodem, Xmodem1K, Ymodem, Zmodem };

struct XferOptions {
  std::string LineText = "stdio";
  pc::LineSpec Line{.Kind = pc::LineKind::Stdio, .Path = {}, .Host = {}, .Port = {}, .Fixed = {}};
  uint32_t ClockRate = 1;
  // A line that brings nothing for this long ends the transfer (seconds of
  // the emulated clock, so --clock-rate shortens it too).
  uint32_t SilenceSeconds = DefaultSilenceSeconds;
  Direction Dir = Direction::Send;
  Protocol Proto = Protocol::None;
  bool Checksum = false;  // receive: ask for checksums (NAK) instead of CRC ('C')
  bool Fast = false;      // the engine's quick turnaround (platform/QuickTurnaround.h)
  std::string File;
  std::vector<std::string> Specs;  // send --ymodem, --zmodem: every FILESPEC, in order
  bool Help = false;
};

// False with a one-line reason in error.
bool ParseXferOptions(int argc, const char* const* argv, XferOptions& out, std::string& error);

std::string XferUsage(const char* program);

}  // namespace xfertool
