/*
 * Builds the menu tree from constant tables and turns the code of a chosen pick into a command and
 * an answer: redraw the pick, close its topic or close the whole menu. A key enters through
 * MenuKey, the running menu calls DespatchPick, and texts kept meanwhile are shown once MenuRun
 * has returned. The transfer despatch has first claim on a code, then the command table, then the
 * port and line ranges. The port, line and restore commands change the shared PortSettings and
 * hand the result to the serial driver.
 */
#include "terminal/Menus.h"

#include <iterator>

#include "platform/dos/DosFiles.h"
#include "serial/Com.h"
#include "terminal/About.h"
#include "terminal/MessageBox.h"
#include "terminal/Picks.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"
#include "terminal/Transfers.h"
#include "terminal/TransfersYmodem.h"

MenuTopic MainTopic;
MenuTopic InformationTopic;
MenuTopic DownloadTopic;
MenuTopic UploadTopic;
MenuTopic OptionsTopic;
MenuTopic ActivePortTopic;
MenuTopic PortSettingsTopic;
MenuTopic QuitTopic;

namespace {

// Positions count from 1 in the order MenuTree adds the Options picks: Active Port 1, Port
// Settings 2, Host Mode 3, Local Echo 4. A row inserted above these two must move both constants,
// or the toggles would relabel the wrong pick.
constexpr int16_t HostModePick = 3;   // position in "User Options"
constexpr int16_t LocalEchoPick = 4;
constexpr int16_t LineStopBits = 1;  // every Port Settings pick

struct PickRow {
  MenuTopic* Topic;
  const char* Text;
  uint8_t HotKey;
  int16_t Code;
  MenuTopic* SubTopic;
};

// The tree, topic by topic, in the order the picks are added; the Active
// Port and Port Settings picks follow from their tables, then the Quit topic.
const PickRow MenuTree[] = {
    {&MainTopic, "Information  Alt-I", KeyAltI, 0, &InformationTopic},
    {&MainTopic, "Download     Alt-D", KeyAltD, 0, &DownloadTopic},
    {&MainTopic, "Upload       Alt-U", KeyAltU, 0, &UploadTopic},
    {&MainTopic, "Options      Alt-O", KeyAltO, 0, &OptionsTopic},
    {&MainTopic, "Quit         Alt-Q", KeyAltQ, 0, &QuitTopic},
    {&InformationTopic, "About Corvan", 0, pick::About, nullptr},
    {&DownloadTopic, "Xmodem", 0, pick::DownloadXmodem, nullptr},
    {&DownloadTopic, "Xmodem-1K", 0, pick::DownloadXmodem1K, nullptr},
    {&DownloadTopic, "Ymodem", 0, pick::DownloadYmodem, nullptr},
    {&UploadTopic, "Xmodem", 0, pick::UploadXmodem, nullptr},
    {&UploadTopic, "Xmodem-1K", 0, pick::UploadXmodem1K, nullptr},
    {&UploadTopic, "Ymodem", 0, pick::UploadYmodem, nullptr},
    {&OptionsTopic, "Active Port", 0, 0, &ActivePortTopic},
    {&OptionsTopic, "Port Settings", 0, 0, &PortSettingsTopic},
    {&OptionsTopic, "Host Mode - OFF", 0, pick::HostMode, nullptr},
    {&OptionsTopic, "Local Echo - OFF", 0, pick::LocalEcho, nullptr},
    {&OptionsTopic, "Restore", 0, pick::Restore, nullptr},
    {&OptionsTopic, "Save", 0, pick::Save, nullptr},
};

// The Active Port picks in order, pick::FirstPort upwards: COM1 to COM4.
constexpr const char* PortLabels[] = {"COM1", "COM2", "COM3", "COM4"};
static_assert(std::size(PortLabels) == pick::LastPort - pick::FirstPort + 1);

// The Port Settings picks in order, pick::FirstLine upwards. The even-parity
// picks read 8 data bits but set 7.
struct LinePick {
  const char* Label;
  uint16_t Baud;
  char Parity;
  int16_t DataBits;
};
constexpr LinePick LinePicks[] = {
    {"1200,N,8,1", 1200, 'N', 8},   {"1200,E,8,1", 1200, 'E', 7},
    {"2400,N,8,1", 2400, 'N', 8},   {"2400,E,8,1", 2400, 'E', 7},
    {"9600,N,8,1", 9600, 'N', 8},   {"9600,E,8,1", 9600, 'E', 7},
    {"19200,N,8,1", 19200, 'N', 8}, {"19200,E,8,1", 19200, 'E', 7},
};
// ApplyLineSetting indexes this table with the code less FirstLine, so there must be one row per
// code: 57 - 50 + 1 = 8.
static_assert(std::size(LinePicks) == pick::LastLine - pick::FirstLine + 1);

// The Quit topic, added after the port picks.
const PickRow QuitTree[] = {
    {&QuitTopic, "No", 0, pick::QuitNo, nullptr},
    {&QuitTopic, "Yes", 0, pick::QuitYes, nullptr},
};

struct TopicTitle {
  MenuTopic* Topic;
  const char* Title;
};
const TopicTitle Topics[] = {
    {&MainTopic, "ZUVuve"},           {&InformationTopic, "Information"},
    {&DownloadTopic, "File Download"}, {&UploadTopic, "File Upload"},
    {&OptionsTopic, "User Options"},   {&ActivePortTopic, "Active Port"},
    {&PortSettingsTopic, "Port Settings"}, {&QuitTopic, "Quit"},
};

struct MenuKeyTopic {
  uint8_t Key;
  MenuTopic* Topic;
};
const MenuKeyTopic MenuKeys[] = {{KeyF10, &MainTopic},    {KeyAltI, &InformationTopic},
                                 {KeyAltD, &DownloadTopic}, {KeyAltU, &UploadTopic},
                                 {KeyAltO, &OptionsTopic},  {KeyAltQ, &QuitTopic}};

// The new label is chosen from the old value, so the text must be set before the flag flips: with
// HostMode false the pick comes to read ON, then the flag turns true.
void ToggleHostMode() {
  MenuSetPickText(OptionsTopic, HostModePick, HostMode ? "Host Mode - OFF" : "Host Mode - ON");
  HostMode = !HostMode;
}

void ToggleLocalEcho() {
  MenuSetPickText(OptionsTopic, LocalEchoPick, LocalEcho ? "Local Echo - OFF" : "Local Echo - ON");
  LocalEcho = !LocalEcho;
}

void Quit() { QuitRequested = true; }

// Save, with a sign: the status row's settings read "saved" until they
// change; a file that cannot be written is named once the menu has ended
// (a box now, with the menu's topic about to close, would take the next
// key meant for what is under it).
void SaveWithSign() {
  SaveSettings();
  if (LastSaveError == 0) {
    ShowPortStatusWith("saved");
  } else {
    ShowMessageAfterMenu(std::string("Settings not saved: ") + SettingsFileName + ": " +
                         pc::DosErrorText(LastSaveError));
  }
}

// Each pick's command and what the menu does after it. The transfer rows
// are reached through the transfer despatch, which a test may replace.
struct PickCommand {
  int16_t Code;
  void (*Run)();
  DespatchAnswer Answer;
  bool Transfer;
};
// Both Xmodem downloads run the same function, while the uploads have one each. QuitNo has no row,
// so it ends in DespatchPick's last branch and closes just its topic.
constexpr PickCommand PickCommands[] = {
    {pick::About, ShowAbout, CloseMenu, false},
    {pick::DownloadXmodem, DownloadXmodem, CloseMenu, true},
    {pick::DownloadXmodem1K, DownloadXmodem, CloseMenu, true},
    {pick::DownloadYmodem, DownloadYmodem, CloseMenu, true},
    {pick::UploadXmodem, UploadXmodem, CloseMenu, true},
    {pick::UploadXmodem1K, UploadXmodem1K, CloseMenu, true},
    {pick::UploadYmodem, UploadYmodem, CloseMenu, true},
    {pick::HostMode, ToggleHostMode, RedrawPick, false},
    {pick::LocalEcho, ToggleLocalEcho, RedrawPick, false},
    {pick::Restore, RestoreSettings, CloseTopic, false},
    {pick::Save, SaveWithSign, CloseTopic, false},
    {pick::QuitYes, Quit, CloseMenu, false},
};

// The transfer flag must match as well as the code, so a transfer code that a replacement despatch
// declines is not run by DespatchPick's second lookup; it finds no command there and only closes
// the topic.
const PickCommand* CommandOf(int16_t code, bool transfer) {
  for (const PickCommand& c : PickCommands) {
    if (c.Code == code && c.Transfer == transfer) return &c;
  }
  return nullptr;
}

bool TransferCommand(int16_t code) {
  const PickCommand* command = CommandOf(code, true);
  if (command == nullptr) return false;
  command->Run();
  return true;
}

TransferDespatch transferDespatch = TransferCommand;

void AddPicks(const PickRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const PickRow& row = rows[i];
    MenuAddPick(*row.Topic, row.Text, true, row.HotKey, row.Code, row.SubTopic);
  }
}

}  // namespace

void SetTransferDespatch(TransferDespatch despatch) {
  transferDespatch = despatch ? despatch : TransferCommand;
}

void BuildMenus() {
  // Topics come first because the picks added below refer to them, as owner and as subtopic.
  for (const TopicTitle& t : Topics) MenuCreateTopic(*t.Topic, t.Title, 0, 0);
  AddPicks(MenuTree, std::size(MenuTree));
  for (size_t i = 0; i < std::size(PortLabels); ++i) {
    // Codes follow the index: COM3 at index 2 gets 42, which DespatchPick turns back into port 3.
    MenuAddPick(ActivePortTopic, PortLabels[i], true, 0, static_cast<int16_t>(pick::FirstPort + i),
                nullptr);
  }
  for (size_t i = 0; i < std::size(LinePicks); ++i) {
    MenuAddPick(PortSettingsTopic, LinePicks[i].Label, true, 0,
                static_cast<int16_t>(pick::FirstLine + i), nullptr);
  }
  AddPicks(QuitTree, std::size(QuitTree));
  MenuSetDespatcher(DespatchPick);
  SetMenuKeyHandler(MenuKey);
}

bool MenuKey(uint8_t code) {
  for (const MenuKeyTopic& key : MenuKeys) {
    if (key.Key == code) {
      MenuRun(*key.Topic);
      ShowHeldMessages();  // a transfer's outcome, now that the menu is gone
      return true;
    }
  }
  return false;
}

void DespatchPick(int16_t& code, DespatchAnswer& answer) {
  bool transfer = false;
  {
    // A transfer closes the whole menu: its outcome shows after that.
    MessageHold hold;
    // The inner block ends the hold before the answer is given; ShowHeldMessages shows nothing
    // while one lives.
    transfer = transferDespatch && transferDespatch(code);
  }
  if (transfer) {
    answer = CloseMenu;
    return;
  }
  if (const PickCommand* command = CommandOf(code, false)) {
    command->Run();
    answer = command->Answer;
  } else if (code >= pick::FirstPort && code <= pick::LastPort) {
    SelectPort(static_cast<int16_t>(code - pick::FirstPort + 1));
    answer = CloseTopic;
  } else if (code >= pick::FirstLine && code <= pick::LastLine) {
    ApplyLineSetting(code);
    answer = CloseTopic;
  } else {
    answer = CloseTopic;
  }
}

void SelectPort(int16_t n) {
  // The old port is closed while PortSettings.port still names it; after the assignment its number
  // would be lost and the port left open.
  ComClose(PortSettings.port, false);
  PortSettings.port = n;
  OpenActivePort();
  PortSettings.changed = 1;
  ShowPortStatus();
  TellLineRefusal();
}

// The code must lie within FirstLine to LastLine, which DespatchPick checks before calling. Code
// 55 gives index 5: 9600 baud, 'E', 7 data bits, 1 stop bit. Unlike SelectPort, this does not
// close the port but only sets its line anew.
void ApplyLineSetting(int16_t code) {
  const LinePick& line = LinePicks[code - pick::FirstLine];
  PortSettings.baud = line.Baud;
  PortSettings.changed = 1;
  PortSettings.parity = line.Parity;
  PortSettings.dataBits = line.DataBits;
  PortSettings.stopBits = LineStopBits;
  ComSetLine(PortSettings.port, PortSettings.baud, PortSettings.parity, PortSettings.dataBits,
             PortSettings.stopBits);
  ShowPortStatus();
  TellLineRefusal();
}

// Reads into a local record and touches nothing in force until a whole record has come in, then
// closes the old port before the record's port number replaces it.
void RestoreSettings() {
  PortSettingsRecord stored{};
  FileRec file;
  Assign(file, SettingsFileName);
  // With checking off, a failed Reset or BlockRead is told by IOResult instead of ending the
  // program, so a missing file can be passed over quietly.
  pc::IoCheckingScope unchecked(false);
  Reset(file, sizeof(PortSettingsRecord));
  if (IOResult() != 0) return;
  uint32_t read = 0;
  BlockRead(file, &stored, 1, &read);
  // The count is in records, not bytes: one full 10-byte record gives 1, a shorter file 0.
  const bool complete = IOResult() == 0 && read == 1;
  Close(file);
  (void)IOResult();
  if (!complete) return;
  ComClose(PortSettings.port, false);
  PortSettings = stored;
  OpenActivePort();
  ShowPortStatus();
  TellLineRefusal();
}
