#pragma once
// The menu tree of the terminal and the despatcher of its picks.
//
// BuildMenus builds the eight topics once at start-up and installs
// DespatchPick. The terminal loop hands every key to MenuKey first: F10 and
// the five Alt keys run the menu with their topic as the first level and
// never reach the line. The despatcher runs each command to its end and
// answers what the menu does next: one table gives each pick code (see
// terminal/Picks.h) its command and that answer, and two more give the
// Active Port and Port Settings picks their labels and settings.
#include <cstdint>

#include "platform/ui/UiMenu.h"

// Menu keys, as KbdGetKey gives them.
inline constexpr uint8_t KeyF10 = 196;
inline constexpr uint8_t KeyAltI = 151;
inline constexpr uint8_t KeyAltD = 160;
inline constexpr uint8_t KeyAltU = 150;
inline constexpr uint8_t KeyAltO = 152;
inline constexpr uint8_t KeyAltQ = 144;

// The topics, held for the whole run.
extern MenuTopic MainTopic;
extern MenuTopic InformationTopic;
extern MenuTopic DownloadTopic;
extern MenuTopic UploadTopic;
extern MenuTopic OptionsTopic;
extern MenuTopic ActivePortTopic;
extern MenuTopic PortSettingsTopic;
extern MenuTopic QuitTopic;

void BuildMenus();
void DespatchPick(int16_t& code, DespatchAnswer& answer);
// True when code is a menu key; the menu has then run.
bool MenuKey(uint8_t code);

void SelectPort(int16_t n);
void ApplyLineSetting(int16_t code);
// "Restore": the settings file is read again and applied as at start-up. A
// file that is missing or short leaves the settings in force.
void RestoreSettings();

// The despatch of the transfer picks: true when the code was theirs (the
// command has run). TransferCommand unless a test puts another in; nullptr
// puts it back.
using TransferDespatch = bool (*)(int16_t code);
void SetTransferDespatch(TransferDespatch despatch);
