/*
 * Takes the pending refusal off one UART and words it from the settings and error number stored
 * with it; on false, for a bad port or nothing pending, text stays untouched.
 */
#include "platform/host/LineRefusals.h"

#include <cstring>

#include "platform/Machine.h"
#include "platform/backends/LineMode.h"

namespace pc {

bool TakeLineRefusalText(int com, std::string& text) {
  if (com < 1 || com > ComCount) return false;
  Uart8250& uart = TheMachine().Com(com);
  LineRefusal refusal;
  if (!uart.TakeLineRefusal(refusal)) return false;
  text = "COM" + std::to_string(com) + " refused " +
         host::SettingsText(host::ModeFromSettings(refusal.Settings)) + ": " +
         std::strerror(refusal.Error) + " (" + uart.Line()->Describe() + ")";
  return true;
}

}  // namespace pc
