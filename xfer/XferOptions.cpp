/*
 * Turns the command line into an XferOptions, or into a one-line reason for refusing it.
 * ParseXferOptions walks the words once, from left to right, and then checks what depends on
 * several of them together, since options may follow the words they bear on. The line setting
 * words go through a table of small parsers that fill a separate override, merged into the line's
 * own settings after the walk. XferUsage holds the help text, whose figures are plain text and
 * must be kept in step with the limits and defaults in the code.
 */
#include "xfer/XferOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/MachineOptions.h"

namespace xfertool {

namespace {

// Reads a decimal number from 1 to most and leaves out untouched on failure. The whole text must
// be digits up to its end: "12" passes, while "12x" stops at the x and an empty text leaves end at
// its start, so both are refused.
bool ParseWhole(const char* text, unsigned long most, uint32_t& out) {
  char* end = nullptr;
  // strtoul sets errno on overflow but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  const unsigned long v = std::strtoul(text, &end, 10);
  // strtoul accepts a minus sign and wraps the value round to a large unsigned one, hence the
  // separate test for '-'. The cast below loses nothing as long as most fits in 32 bits.
  if (errno != 0 || end == text || *end != '\0' || v < 1 || v > most || text[0] == '-') return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Both limits are also spelled out in the error messages of ParseXferOptions; change them
// together.
constexpr unsigned long MostRate = 100000;
constexpr unsigned long MostSilence = 86400;

bool ParseSpeedWord(const std::string& text, pc::host::LineOverride& fixed, std::string& error) {
  return pc::host::ParseSpeed(text, fixed.Speed, error);
}

// The length is tested before the character, so an empty text is refused without looking at a
// digit. "7" gives '7' - '0' = 7, and since 0 cannot come out, MergeOverride can read 0 as not
// given.
bool ParseDataBits(const std::string& text, pc::host::LineOverride& fixed, std::string& error) {
  if (text.size() != 1 || text[0] < '5' || text[0] > '8') {
    error = "bad data bits \"" + text + "\" (5 to 8)";
    return false;
  }
  fixed.DataBits = static_cast<uint8_t>(text[0] - '0');
  return true;
}

bool ParseParity(const std::string& text, pc::host::LineOverride& fixed, std::string& error) {
  struct Name {
    const char* Word;
    pc::host::Parity Kind;
  };
  static constexpr Name Names[] = {{"none", pc::host::Parity::None}, {"odd", pc::host::Parity::Odd},
                                   {"even", pc::host::Parity::Even}, {"mark", pc::host::Parity::Mark},
                                   {"space", pc::host::Parity::Space}};
  for (const Name& n : Names) {
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'E' is 0x45 and becomes 0x65,
    // 'e'. One letter is enough because the five words start with different letters; a word
    // written in full must be in small letters.
    if (text == n.Word || (text.size() == 1 && (text[0] | 0x20) == n.Word[0])) {
      // No parity is a choice like the others, so this flag, not the kind, tells MergeOverride
      // that a parity was given.
      fixed.FixParity = true;
      fixed.ParityKind = n.Kind;
      return true;
    }
  }
  error = "bad parity \"" + text + "\" (none, odd, even, mark or space)";
  return false;
}

bool ParseStopBits(const std::string& text, pc::host::LineOverride& fixed, std::string& error) {
  if (text != "1" && text != "2") {
    error = "bad stop bits \"" + text + "\" (1 or 2)";
    return false;
  }
  fixed.StopBits = static_cast<uint8_t>(text[0] - '0');
  return true;
}

// The words that fix a device line's settings, whatever the driver programs.
struct LineWord {
  const char* Name;
  bool (*Parse)(const std::string&, pc::host::LineOverride&, std::string&);
};
constexpr LineWord LineWords[] = {{"--speed", ParseSpeedWord},
                                  {"--data-bits", ParseDataBits},
                                  {"--parity", ParseParity},
                                  {"--stop-bits", ParseStopBits}};

// The pointer leads into the constant table, so it stays valid for the whole run; null means the
// word is not a line setting and the caller goes on to its other tests.
const LineWord* FindLineWord(const std::string& arg) {
  for (const LineWord& w : LineWords) {
    if (arg == w.Name) return &w;
  }
  return nullptr;
}

// The words given win over the same parts of --line's ",SPEED,FRAME".
void MergeOverride(pc::host::LineOverride& into, const pc::host::LineOverride& words) {
  if (words.Speed) into.Speed = words.Speed;
  if (words.DataBits) into.DataBits = words.DataBits;
  if (words.FixParity) {
    into.FixParity = true;
    into.ParityKind = words.ParityKind;
  }
  if (words.StopBits) into.StopBits = words.StopBits;
}

}  // namespace

// On failure out may be partly filled, so it is of use only after true. After true with Help set,
// the remaining words and the checks between options were skipped, so a caller must look at Help
// before anything else.
bool ParseXferOptions(int argc, const char* const* argv, XferOptions& out, std::string& error) {
  out = XferOptions{};
  error.clear();
  bool haveCommand = false;
  pc::host::LineOverride fixed;
  std::string lineWordSeen;  // the last of --speed, --data-bits ... given
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      out.Help = true;
      return true;
    }
    std::string text;
    pc::LineSpec spec;
    // True means the word was --line, even if its SPEC is bad; error tells the two apart, which
    // works because it was cleared at the start and every failure so far has returned. A later
    // --line replaces an earlier one.
    if (pc::ParseLineOption(argc, argv, i, "--line", text, spec, error,
                            pc::LineSpecRules{.AllowStdio = true})) {
      if (!error.empty()) {
        if (!text.empty()) error = "--line " + text + ": " + error;
        return false;
      }
      out.LineText = text;
      out.Line = spec;
      continue;
    }
    if (const LineWord* word = FindLineWord(arg)) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      // The next word is taken as the value whatever it looks like, so "--speed --fast" hands
      // "--fast" to the speed parser.
      if (!word->Parse(argv[++i], fixed, error)) {
        error = arg + ": " + error;
        return false;
      }
      // Kept for the check after the loop: --line may still follow, so the kind of line is not
      // settled yet.
      lineWordSeen = arg;
      continue;
    }
    if (arg == "--clock-rate") {
      // The bound is tested first, so argv is not read past its last word. A missing value and a
      // bad one share one message, and i moves on only once the value is accepted.
      if (i + 1 >= argc || !ParseWhole(argv[i + 1], MostRate, out.ClockRate)) {
        error = "--clock-rate needs a whole number from 1 to 100000";
        return false;
      }
      ++i;
      continue;
    }
    if (arg == "--fast") {
      out.Fast = true;
      continue;
    }
    if (arg == "--silence") {
      if (i + 1 >= argc || !ParseWhole(argv[i + 1], MostSilence, out.SilenceSeconds)) {
        error = "--silence needs a number of seconds from 1 to 86400";
        return false;
      }
      ++i;
      continue;
    }
    // Only the first send or receive is the command. After it the same words are ordinary names,
    // so "send --xmodem receive" sends a file called receive.
    if (!haveCommand && (arg == "send" || arg == "receive")) {
      out.Dir = arg == "send" ? Direction::Send : Direction::Receive;
      haveCommand = true;
      continue;
    }
    if (haveCommand && (arg == "--xmodem" || arg == "--xmodem-1k" || arg == "--ymodem" ||
                        arg == "--zmodem")) {
      // Naming the same protocol twice is refused as well, since any earlier choice counts.
      if (out.Proto != Protocol::None) {
        error = "give one protocol";
        return false;
      }
      out.Proto = arg == "--xmodem"   ? Protocol::Xmodem
                  : arg == "--ymodem" ? Protocol::Ymodem
                  : arg == "--zmodem" ? Protocol::Zmodem
                                      : Protocol::Xmodem1K;
      continue;
    }
    if (haveCommand && arg == "--checksum") {
      out.Checksum = true;
      continue;
    }
    // The first name is taken before a protocol is known, but further names need a batch protocol
    // already given: "send a --ymodem b" passes, while "send a b --ymodem" stops at b. A name
    // starting with '-' would be taken for an option; "./-name" gets through.
    if (haveCommand && !arg.empty() && arg[0] != '-' &&
        (out.File.empty() || out.Proto == Protocol::Ymodem || out.Proto == Protocol::Zmodem)) {
      if (out.File.empty()) out.File = arg;
      out.Specs.push_back(arg);
      continue;
    }
    // Protocol words and --checksum also end here when they come before send or receive.
    error = "unexpected " + arg + " (try --help)";
    return false;
  }
  if (!haveCommand) {
    error = "say send or receive (try --help)";
    return false;
  }
  // Without --line the kind is still stdio, so a lone --speed is refused here too. If several such
  // words were given, the message names the last.
  if (!lineWordSeen.empty()) {
    if (out.Line.Kind != pc::LineKind::Device) {
      error = lineWordSeen + " is for a device line (--line /dev/...)";
      return false;
    }
    // If the SPEC fixed 9600 and --speed gave 19200, the line gets 19200 and keeps the SPEC's
    // other parts.
    MergeOverride(out.Line.Fixed, fixed);
  }
  if (out.Proto == Protocol::None) {
    error = out.Dir == Direction::Send ? "send needs --xmodem, --xmodem-1k, --ymodem or --zmodem"
                                       : "receive needs --xmodem, --ymodem or --zmodem";
    return false;
  }
  // Batches are judged completely in this block and return from it, so the checks further down
  // concern Xmodem alone.
  if (out.Proto == Protocol::Ymodem || out.Proto == Protocol::Zmodem) {
    const char* batch = out.Proto == Protocol::Ymodem ? "Ymodem" : "Zmodem";
    const char* word = out.Proto == Protocol::Ymodem ? "--ymodem" : "--zmodem";
    if (out.Checksum) {
      error = std::string("--checksum is for Xmodem: a ") + batch + " batch always asks for CRC";
      return false;
    }
    if (out.Dir == Direction::Receive && !out.Specs.empty()) {
      error = std::string("receive ") + word + " takes no FILE: the files go to the current directory";
      return false;
    }
    if (out.Dir == Direction::Send && out.Specs.empty()) {
      error = "name a FILESPEC";
      return false;
    }
    return true;
  }
  if (out.Specs.size() > 1) {
    error = "unexpected " + out.Specs[1] + " (try --help)";
    return false;
  }
  if (out.Dir == Direction::Receive && out.Proto == Protocol::Xmodem1K) {
    // The receiver takes 128- and 1024-byte blocks alike: the sender chooses.
    error = "receive takes --xmodem; it accepts 1K blocks as they come";
    return false;
  }
  if (out.Dir == Direction::Send && out.Checksum) {
    error = "--checksum is for receive: a sender uses the mode its receiver asks for";
    return false;
  }
  if (out.File.empty()) {
    error = "name a FILE";
    return false;
  }
  return true;
}

// Fills the program name into each of the six usage forms. --version is listed although the parser
// does not know it: main looks for that word before it calls ParseXferOptions.
std::string XferUsage(const char* program) {
  const std::string p = program;
  return "usage: " + p + " [--line SPEC] [--fast] [--clock-rate N] [--silence S] send --xmodem|--xmodem-1k FILE\n" +
         "       " + p + " [--line SPEC] [--fast] [--clock-rate N] [--silence S] receive --xmodem [--checksum] FILE\n" +
         "       " + p + " [--line SPEC] [--fast] [--clock-rate N] [--silence S] send --ymodem FILESPEC...\n" +
         "       " + p + " [--line SPEC] [--fast] [--clock-rate N] [--silence S] receive --ymodem\n" +
         "       " + p + " [--line SPEC] [--fast] [--clock-rate N] [--silence S] send --zmodem FILESPEC...\n" +
         "       " + p + " [--line SPEC] [--fast] [--clock-rate N] [--silence S] receive --zmodem\n" +
         "\n"
         "Sends or receives one file by Xmodem (128-byte blocks) or Xmodem-1K over\n"
         "the emulated COM1, as zuvuve's transfer commands do. A sender fills its\n"
         "last block with 0 bytes; a receiver keeps every block it accepted (Xmodem\n"
         "carries no file length); an existing FILE (through a symlink, the file\n"
         "it points to) keeps its content until the reception succeeds.\n"
         "Ymodem sends every file each FILESPEC matches (DOS wildcards * and ?,\n"
         "without regard to case; hidden files not) as one batch, and receives a\n"
         "batch into the current directory; a name that is taken gets '$' from\n"
         "the left, and nothing is ever overwritten. One line per file on stderr.\n"
         "Zmodem does the same as Ymodem, streaming (no answer per block, errors\n"
         "mended by resending from the position the receiver asks for), as lrzsz's\n"
         "sz and rz do; a receiver skips a file whose name it cannot store and\n"
         "stores each file under its name only once it is whole.\n"
         "Nothing but the protocol goes on the line. Progress goes to stderr when it\n"
         "is a terminal; the last line names the result. An Xmodem sender that sends\n"
         "one EOT after its last block and then falls silent or hangs up has sent\n"
         "the whole file: the reception ends complete, with a note. Exit status:\n"
         "0 done, 1 transfer failed, 2 bad usage.\n"
         "\n"
         "  --line SPEC      what COM1 is wired to (default stdio):\n"
         "                     stdio               this process's stdin and stdout,\n"
         "                                         e.g. under picocom --send-cmd\n"
         "                     /dev/ttyUSB0        a host serial device, 19200 8N1 unless\n"
         "                                         --speed etc. say otherwise\n"
         "                     pty  pty:LINK       a new pseudo-terminal (LINK: a symlink to it)\n"
         "                     tcp:HOST:PORT       a TCP connection\n"
         "                     listen:[ADDR:]PORT  one TCP client\n"
         "  --speed BAUD     a device line's speed in bits per second (50 to 4000000)\n"
         "  --data-bits N    5 to 8 (default 8)\n"
         "  --parity P       none, odd, even, mark or space (default none)\n"
         "  --stop-bits N    1 or 2 (default 1)\n"
         "  --checksum       receive: ask for 8-bit checksums (NAK) instead of CRC-16 ('C')\n"
         "  --fast           quick turnaround: each wait for a quiet line before a block\n"
         "                   or an answer ends once the line has been quiet for a few ms,\n"
         "                   not at the DOS clock's next two-second step (a block then\n"
         "                   takes about as long as its bytes; a receiver that gives up\n"
         "                   after 1 s between blocks keeps up); every other time-out\n"
         "                   stays as it is\n"
         "  --silence S      end the transfer when the line brings nothing for S seconds\n"
         "                   (default 300, longer than any wait of the protocols); it\n"
         "                   also ends at once when the line hangs up (a TCP peer closes,\n"
         "                   stdin ends, a device's carrier drops) and on SIGINT, SIGTERM\n"
         "                   or SIGHUP, cancelling a transfer under way with three CANs\n"
         "  --clock-rate N   testing aid only: the emulated DOS clock runs N times faster,\n"
         "                   so every time-out is N times shorter in real time\n"
         "  --help           this text\n"
         "  --version        the tool's name and version\n";
}

}  // namespace xfertool
