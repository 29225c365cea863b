#include "terminal/Menus.h"

#include "platform/dos/DosFiles.h"
#include "serial/Com.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"
#include "terminal/Transfers.h"

MenuTopic MainTopic;
MenuTopic InformationTopic;
MenuTopic DownloadTopic;
MenuTopic UploadTopic;
MenuTopic OptionsTopic;
MenuTopic ActivePortTopic;
MenuTopic PortSettingsTopic;
MenuTopic QuitTopic;

namespace {

constexpr int16_t RingSize = 2048;
constexpr int16_t HostModePick = 3;   // position in "User Options"
constexpr int16_t LocalEchoPick = 4;

TransferDespatch transferDespatch = TransferCommand;

struct PickRow {
  MenuTopic* Topic;
  const char* Text;
  uint8_t HotKey;
  int16_t Code;
  MenuTopic* SubTopic;
};

// The whole tree, topic by topic, in the order the picks are added.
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
    {&ActivePortTopic, "COM1", 0, 40, nullptr},
    {&ActivePortTopic, "COM2", 0, 41, nullptr},
    {&ActivePortTopic, "COM3", 0, 42, nullptr},
    {&ActivePortTopic, "COM4", 0, 43, nullptr},
    {&PortSettingsTopic, "1200,N,8,1", 0, 50, nullptr},
    {&PortSettingsTopic, "1200,E,8,1", 0, 51, nullptr},
    {&PortSettingsTopic, "2400,N,8,1", 0, 52, nullptr},
    {&PortSettingsTopic, "2400,E,8,1", 0, 53, nullptr},
    {&PortSettingsTopic, "9600,N,8,1", 0, 54, nullptr},
    {&PortSettingsTopic, "9600,E,8,1", 0, 55, nullptr},
    {&PortSettingsTopic, "19200,N,8,1", 0, 56, nullptr},
    {&PortSettingsTopic, "19200,E,8,1", 0, 57, nullptr},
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

const uint16_t LineBauds[] = {1200, 1200, 2400, 2400, 9600, 9600, 19200, 19200};

void OpenActivePort() {
  ComOpen(PortSettings.port, PortSettings.baud, PortSettings.parity, PortSettings.dataBits,
          PortSettings.stopBits, RingSize, RingSize, true);
}

}  // namespace

void SetTransferDespatch(TransferDespatch despatch) {
  transferDespatch = despatch ? despatch : TransferCommand;
}

void BuildMenus() {
  for (const TopicTitle& t : Topics) MenuCreateTopic(*t.Topic, t.Title, 0, 0);
  for (const PickRow& row : MenuTree) {
    MenuAddPick(*row.Topic, row.Text, true, row.HotKey, row.Code, row.SubTopic);
  }
  MenuSetDespatcher(DespatchPick);
  SetMenuKeyHandler(MenuKey);
}

bool MenuKey(uint8_t code) {
  for (const MenuKeyTopic& key : MenuKeys) {
    if (key.Key == code) {
      MenuRun(*key.Topic);
      return true;
    }
  }
  return false;
}

void DespatchPick(int16_t& code, DespatchAnswer& answer) {
  if (transferDespatch && transferDespatch(code)) {
    answer = CloseMenu;
    return;
  }
  if (code == pick::About) {
    ShowAbout();
    answer = CloseMenu;
  } else if (code == pick::HostMode) {
    MenuSetPickText(OptionsTopic, HostModePick, HostMode ? "Host Mode - OFF" : "Host Mode - ON");
    HostMode = !HostMode;
    answer = RedrawPick;
  } else if (code == pick::LocalEcho) {
    MenuSetPickText(OptionsTopic, LocalEchoPick, LocalEcho ? "Local Echo - OFF" : "Local Echo - ON");
    LocalEcho = !LocalEcho;
    answer = RedrawPick;
  } else if (code == pick::Save) {
    SaveSettings();
    answer = CloseTopic;
  } else if (code == pick::Restore) {
    RestoreSettings();
    answer = CloseTopic;
  } else if (code >= pick::FirstPort && code <= pick::LastPort) {
    SelectPort(static_cast<int16_t>(code - 39));
    answer = CloseTopic;
  } else if (code >= pick::FirstLine && code <= pick::LastLine) {
    ApplyLineSetting(code);
    answer = CloseTopic;
  } else if (code == pick::QuitYes) {
    QuitRequested = true;
    answer = CloseMenu;
  } else {
    answer = CloseTopic;
  }
}

void SelectPort(int16_t n) {
  ComClose(PortSettings.port, false);
  PortSettings.port = n;
  OpenActivePort();
  PortSettings.changed = 1;
  ShowPortStatus();
}

void ApplyLineSetting(int16_t code) {
  PortSettings.baud = LineBauds[code - pick::FirstLine];
  PortSettings.changed = 1;
  if (code % 2 == 0) {
    PortSettings.parity = 'N';
    PortSettings.dataBits = 8;
  } else {
    PortSettings.parity = 'E';
    PortSettings.dataBits = 7;  // the pick's label reads 8
  }
  PortSettings.stopBits = 1;
  ComSetLine(PortSettings.port, PortSettings.baud, PortSettings.parity, PortSettings.dataBits,
             PortSettings.stopBits);
  ShowPortStatus();
}

void RestoreSettings() {
  PortSettingsRecord stored{};
  FileRec file;
  Assign(file, SettingsFileName);
  pc::IoCheckingScope unchecked(false);
  Reset(file, sizeof(PortSettingsRecord));
  if (IOResult() != 0) return;
  uint32_t read = 0;
  BlockRead(file, &stored, 1, &read);
  const bool complete = IOResult() == 0 && read == 1;
  Close(file);
  (void)IOResult();
  if (!complete) return;
  ComClose(PortSettings.port, false);
  PortSettings = stored;
  OpenActivePort();
  ShowPortStatus();
}
