/*
 * Moves the one settings record between memory and its file; only the opening runs with I/O
 * checking off, so a failed open can be handled here.
 */
#include "terminal/Settings.h"

#include "platform/dos/DosFiles.h"

PortSettingsRecord PortSettings = DefaultPortSettings;
uint16_t LastSaveError = 0;

void SaveSettings() {
  FileRec file;
  Assign(file, SettingsFileName);
  {
    pc::IoCheckingScope unchecked(false);
    Rewrite(file, sizeof(PortSettingsRecord));
    LastSaveError = IOResult();
    if (LastSaveError != 0) return;
  }
  // Cleared before the write so that the file holds 0, but after the create so that a failed one
  // keeps the mark.
  PortSettings.changed = 0;
  WriteRecord(file, &PortSettings);
  Close(file);
}

void LoadSettings() {
  FileRec file;
  Assign(file, SettingsFileName);
  {
    pc::IoCheckingScope unchecked(false);
    Reset(file, sizeof(PortSettingsRecord));
    if (IOResult() != 0) {
      PortSettings.changed = 0;
      SaveSettings();
      return;
    }
  }
  ReadRecord(file, &PortSettings);
  Close(file);
}
