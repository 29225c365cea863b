/*
 * Answers the two platform keys with text to show. The open port is found by its OUT2 bit, and the
 * break is sent by writing that port's line control register, so the UART and not this code drives
 * the backend; the start notes come from MachineStartNotes.
 */
#include "platform/host/PlatformKeys.h"

#include <poll.h>

#include "platform/Machine.h"
#include "platform/Uart8250.h"
#include "platform/host/MachineOptions.h"

namespace pc {

namespace {

constexpr uint8_t LcrOffset = static_cast<uint8_t>(UartReg::LineControl);

// The port the program has open: its driver raised OUT2.
int OpenPort() {
  for (int n = 1; n <= 4; ++n) {
    if (TheMachine().Com(n).Mcr() & mcr::Out2) return n;
  }
  return 0;
}

std::vector<std::string> WithStartNotes(std::string first) {
  std::vector<std::string> notes{std::move(first)};
  for (std::string& note : MachineStartNotes()) notes.push_back(std::move(note));
  return notes;
}

}  // namespace

std::string SendLineBreak(int breakMs) {
  const int n = OpenPort();
  if (n == 0) return "Break: no port is open (none sent)";
  const std::string port = "COM" + std::to_string(n);
  Uart8250& uart = TheMachine().Com(n);
  LineBackend* line = uart.Line();
  // Tested before line is used, since a `none` port is attached as nullptr.
  if (!uart.Attached()) return port + ": nothing attached (no break sent)";
  // (What the line is, a pty's path for one, the start notes below say.)
  if (!line->CarriesBreak()) return port + ": no break sent (the line cannot carry one)";
  // Lcr is read again for each write, so only the break bit changes and the frame bits stay. The
  // poll without descriptors is a plain wait that holds up the caller.
  uart.Write(LcrOffset, static_cast<uint8_t>(uart.Lcr() | lcr::SetBreak));
  poll(nullptr, 0, breakMs);
  uart.Write(LcrOffset, static_cast<uint8_t>(uart.Lcr() & ~lcr::SetBreak));
  return port + ": break sent on " + line->Describe() + " (" + std::to_string(breakMs) + " ms)";
}

std::optional<std::vector<std::string>> TakePlatformKey(BiosKey key) {
  if (key.Ascii != 0) return std::nullopt;
  if (key.Scan == BreakKeyScan) return WithStartNotes(SendLineBreak());
  if (key.Scan == NotesKeyScan) {
    std::vector<std::string> notes = MachineStartNotes();
    // With no notes to show, the key still answers with the state of the open port.
    if (notes.empty()) {
      const int n = OpenPort();
      const Uart8250* uart = n ? &TheMachine().Com(n) : nullptr;
      notes.push_back(!uart              ? std::string("No port is open")
                      : uart->Attached() ? "COM" + std::to_string(n) + " is " + uart->Line()->Describe()
                                         : "COM" + std::to_string(n) + " has nothing attached");
    }
    return notes;
  }
  return std::nullopt;
}

}  // namespace pc
