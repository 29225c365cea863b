#pragma once
// The file-transfer commands of the menus and the progress window they share.
//
// Each command works on the active port of PortSettings. It asks for a file
// name or specification where it needs one, opens the progress window,
// installs the application's hooks on the port's channel (ShowFileName,
// ShowProgress, EscPressed), moves the data between the disk and the
// engine's block or batch operations, and puts the screen and the cursor
// back. What went wrong locally (no buffer, a file that cannot be created,
// opened, read, written or deleted) is told in a message box that waits for
// a key; the transfer's own outcome shows only in the window's counts.
#include <cstdint>
#include <string>

// Block size of the Xmodem upload about to run: 128 or 1024.
extern uint16_t UploadBlockSize;

// Transfer buffer sizes: the first of 8192, 7168, ... 1024 that the largest
// free heap block can hold.
inline constexpr uint16_t TransferBufferMost = 8192;
inline constexpr uint16_t TransferBufferStep = 1024;

void DownloadXmodem();
void DownloadYmodem();
void UploadXmodem();
void UploadXmodem1K();
void SendFileXmodem();
void UploadYmodem();

void OpenProgressWindow();
void ShowFileName(uint16_t port, std::string name);
void ShowProgress(uint16_t port, uint16_t block, uint16_t retries, uint16_t errors);

// The despatcher's rows for the transfer picks: true when code was one of
// them and its command has run.
bool TransferCommand(int16_t code);

// A framed message in the middle of the screen, until a key is pressed.
void ShowMessage(const std::string& text);
