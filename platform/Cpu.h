#pragma once
// The processor's interrupt facilities as the serial driver sees them: the
// interrupt flag (CLI/STI), the interrupt vector table with the DOS get/set
// services (functions 0x35 and 0x25), and far code addresses.
//
// Interrupts are delivered only at platform boundaries: every platform call
// first lets the emulated hardware advance and then, while the interrupt flag
// is set and the 8259 has an unmasked request above any line in service,
// calls the vector's handler on the spot with the flag cleared, and sets the
// flag again when the handler returns (its IRET). A handler that enables
// interrupts itself can be interrupted by a line of higher priority.
#include <cstdint>

using InterruptProc = void (*)();

// A 32-bit code address (segment:offset). Proc is what runs; Segment tells
// whose code it is, which the driver's shared-line entries test before they
// chain into a sibling.
struct FarProc {
  InterruptProc Proc = nullptr;
  uint16_t Segment = 0;
  uint16_t Offset = 0;
  friend bool operator==(const FarProc&, const FarProc&) = default;
};

// Segment of the BIOS's own handlers that the vector table holds at reset.
inline constexpr uint16_t BiosSegment = 0xF000;

void DisableInterrupts();  // CLI
void EnableInterrupts();   // STI; pending requests are delivered at once
bool InterruptsEnabled();

FarProc GetIntVec(uint8_t vector);              // DOS function 0x35
void SetIntVec(uint8_t vector, FarProc handler);  // DOS function 0x25
