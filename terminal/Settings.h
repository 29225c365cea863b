#pragma once
// The active port and its line settings: one 10-byte packed record that is
// both the application's working state and the content of the settings file
// "ZUVUVE.CFG" in the current directory.
//
// LoadSettings reads the file once at start-up, or creates it holding the
// settings in force when it cannot be opened. SaveSettings replaces the
// file's content by the record. Neither reports anything: a file that cannot
// be created leaves the settings in force. A failure after the file is open
// (a short read, a failed write or close) ends the program with the run
// time's error report.
#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the settings record is stored as it lies in memory, little-endian");

#pragma pack(push, 1)
struct PortSettingsRecord {
  int16_t port;      // active COM port, 1 to 4
  uint16_t baud;     // 1200, 2400, 9600 or 19200 from the menu
  char parity;       // 'N' or 'E'
  int16_t dataBits;  // 8 with 'N', 7 with 'E'
  int16_t stopBits;  // always 1
  uint8_t changed;   // 0 or 1; 0 in every record written
};
#pragma pack(pop)
static_assert(sizeof(PortSettingsRecord) == 10, "the settings file holds 10-byte records");

inline constexpr char SettingsFileName[] = "ZUVUVE.CFG";
inline constexpr PortSettingsRecord DefaultPortSettings{2, 2400, 'N', 8, 1, 0};

extern PortSettingsRecord PortSettings;

void LoadSettings();
void SaveSettings();
// The I/O result with which the last SaveSettings could not create the
// file, 0 when it wrote it.
extern uint16_t LastSaveError;
