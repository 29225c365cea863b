/*
 * Turns the text that names a port's far end into a LineSpec, and a LineSpec into an open backend.
 * ParseLineSpec judges the form of the text alone, trying whole words, then prefixes, then any '/'
 * as a device path; whether the device or host is there shows in OpenLine. StartNotice words the
 * message for an opened line and must get the kind that line was opened with.
 */
#include "platform/backends/LineSpec.h"

#include "platform/backends/PtyLine.h"
#include "platform/backends/SerialDevice.h"
#include "platform/backends/StdioLine.h"
#include "platform/backends/TcpLine.h"

namespace pc {

namespace {

constexpr const char* PtyPrefix = "pty:";
constexpr const char* TcpPrefix = "tcp:";
constexpr const char* ListenPrefix = "listen:";
constexpr unsigned MaxPort = 65535;

// With position 0, rfind can match at the very start and nowhere else, so the rest of the text is
// not searched.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool ValidPort(const std::string& p, bool zeroAllowed) {
  // Five digits at most keep v within 99999, so it cannot overflow; "70000" gets past this test
  // and fails against MaxPort.
  if (p.empty() || p.size() > 5) return false;
  unsigned v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v <= MaxPort && (zeroAllowed || v > 0);
}

// "HOST:PORT" or "[V6]:PORT"; the port is what follows the last colon.
bool SplitHostPort(const std::string& s, std::string& host, std::string& port) {
  // "[::1]:80" has its ']' at index 4, which gives host "::1" and port "80".
  if (!s.empty() && s.front() == '[') {
    const size_t close = s.find(']');
    if (close == std::string::npos || close + 1 >= s.size() || s[close + 1] != ':') return false;
    host = s.substr(1, close - 1);
    port = s.substr(close + 2);
    return !host.empty();
  }
  const size_t colon = s.rfind(':');
  if (colon == std::string::npos) return false;
  host = s.substr(0, colon);
  port = s.substr(colon + 1);
  // A bare "::1:80" is refused, as its last colon could belong to the address. An empty host
  // passes, so the callers test for it.
  return host.find(':') == std::string::npos;
}

}  // namespace

bool ParseLineSpec(const std::string& text, LineSpec& out, std::string& error,
                   LineSpecRules rules) {
  out = LineSpec{};
  if (text == "none") return true;
  if (text == "stdio") {
    if (!rules.AllowStdio) {
      error = "stdio is not a line for this program";
      return false;
    }
    out.Kind = LineKind::Stdio;
    return true;
  }
  if (text == "pty") {
    out.Kind = LineKind::Pty;
    return true;
  }
  if (StartsWith(text, PtyPrefix)) {
    out.Kind = LineKind::Pty;
    out.Path = text.substr(4);
    // An empty Path means no link to PtyLine::Open, so "pty:" would otherwise pass for a plain
    // "pty".
    if (out.Path.empty()) {
      error = "pty: needs a link path after the colon";
      return false;
    }
    // A comma after a device is its speed; after a link it would silently
    // become part of the link's name.
    if (out.Path.find(',') != std::string::npos) {
      error = "a pty has no speed or frame to fix (no comma in pty:LINK)";
      return false;
    }
    return true;
  }
  if (StartsWith(text, TcpPrefix)) {
    out.Kind = LineKind::Tcp;
    if (!SplitHostPort(text.substr(4), out.Host, out.Port) || out.Host.empty()) {
      error = "expected tcp:HOST:PORT";
      return false;
    }
    if (!ValidPort(out.Port, false)) {
      error = "bad port number \"" + out.Port + "\" (1 to 65535)";
      return false;
    }
    return true;
  }
  if (StartsWith(text, ListenPrefix)) {
    out.Kind = LineKind::Listen;
    const std::string rest = text.substr(7);
    // Without a colon the whole rest is the port and Host stays empty, for the default address.
    if (rest.find(':') == std::string::npos) {
      out.Port = rest;
    } else if (!SplitHostPort(rest, out.Host, out.Port) || out.Host.empty()) {
      error = "expected listen:PORT or listen:ADDR:PORT";
      return false;
    }
    // Zero is allowed here but not for tcp: binding to port 0 asks the system for a free port,
    // while connecting needs a real one.
    if (!ValidPort(out.Port, true)) {
      error = "bad port number \"" + out.Port + "\" (0 to 65535)";
      return false;
    }
    return true;
  }
  // Tested after the prefixes, so that "pty:/tmp/x" is a link and not a device.
  if (text.find('/') != std::string::npos) {
    out.Kind = LineKind::Device;
    // A comma after the path's last '/' starts the fixed speed.
    const size_t comma = text.find(',', text.rfind('/'));
    // "/dev/a,b/tty0,9600" gives the path "/dev/a,b/tty0" and passes on "9600"; with no comma,
    // npos takes the whole text.
    out.Path = text.substr(0, comma);
    if (comma != std::string::npos && !host::ParseLineOverride(text.substr(comma + 1), out.Fixed, error)) {
      return false;
    }
    return true;
  }
  error = text.empty() ? "empty line name"
                       : "unknown kind of line (a device path, pty, pty:LINK, tcp:HOST:PORT, "
                         "listen:[ADDR:]PORT or none)";
  return false;
}

std::unique_ptr<LineBackend> OpenLine(const LineSpec& spec, std::string& error) {
  switch (spec.Kind) {
    case LineKind::None: return std::make_unique<NullLine>();
    case LineKind::Device: {
      auto line = SerialDeviceLine::Open(spec.Path, MakeHostSerialIo(), error);
      // No settings are programmed yet, so this just stores the fixed parts for the first
      // ApplyLineSettings.
      if (line) line->FixMode(spec.Fixed);
      return line;
    }
    case LineKind::Pty: return PtyLine::Open(spec.Path, error);
    case LineKind::Tcp: return TcpLine::Connect(spec.Host, spec.Port, error);
    case LineKind::Listen: return TcpLine::Listen(spec.Host, spec.Port, error);
    case LineKind::Stdio: return StdioLine::Open(error);
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  error = "unknown kind of line";
  return nullptr;
}

// kind comes from the SPEC the line was opened from, so the line's type is known.
std::string StartNotice(LineKind kind, const LineBackend& line) {
  if (kind == LineKind::Pty) return "is " + line.Describe();
  if (kind == LineKind::Listen) {
    // An unchecked downcast: it holds because a Listen spec is opened by TcpLine::Listen.
    const auto& tcp = static_cast<const TcpLine&>(line);
    if (tcp.ReachableFromOtherHosts()) {
      return "listens on " + tcp.ListenAddress() +
             ", which other hosts can reach: anyone who connects there types into the port";
    }
  }
  return {};
}

}  // namespace pc
