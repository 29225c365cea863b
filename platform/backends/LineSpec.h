#pragma once
// The text that names what is wired to a COM port, and opening it.
//
//   /dev/ttyUSB0        a host serial device (any path with a '/'), with
//                       ",SPEED" or ",SPEED,FRAME" the line's speed (and
//                       frame, e.g. 8N1) fixed whatever the program sets
//   pty  pty:LINK       a new pseudo-terminal, LINK a symlink to its slave
//   tcp:HOST:PORT       a TCP connection (HOST may be [v6-address])
//   listen:[ADDR:]PORT  one TCP client at a time, on 127.0.0.1 by default
//   none                nothing attached
//   stdio               standard input and output (headless tools only)
#include <memory>
#include <string>

#include "platform/LineBackend.h"
#include "platform/backends/LineMode.h"

namespace pc {

enum class LineKind : uint8_t { None, Device, Pty, Tcp, Listen, Stdio };

struct LineSpec {
  LineKind Kind = LineKind::None;
  std::string Path;  // device path or pty link ("" for none)
  std::string Host;  // tcp host, listen address ("" for the default)
  std::string Port;  // tcp / listen port, digits
  host::LineOverride Fixed;  // a device's fixed speed and frame
};

struct LineSpecRules {
  bool AllowStdio = false;
};

// False with the reason in error; out is then unspecified.
bool ParseLineSpec(const std::string& text, LineSpec& out, std::string& error,
                   LineSpecRules rules = {});

// Opens the line now. nullptr with the reason in error.
std::unique_ptr<LineBackend> OpenLine(const LineSpec& spec, std::string& error);

// What the user is told about an opened line at start, to follow "COMn ":
// where a pty's slave is for the other program to open, and that a socket
// listening where other hosts can reach it lets anyone type into the port.
// "" for lines that need no word. kind is the kind of the SPEC the line was
// opened from.
std::string StartNotice(LineKind kind, const LineBackend& line);

}  // namespace pc
