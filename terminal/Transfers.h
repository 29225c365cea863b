#pragma once
// The Xmodem commands of the menus.
//
// Each command works on the active port of PortSettings. It asks for a file
// name or specification, opens the transfer screen, installs the
// application's hooks on the port's channel (ShowFileName, ShowProgress,
// EscPressed), moves the data between the disk and the engine's block
// operations, and puts the screen and the cursor back. What went wrong
// locally (no buffer, a file that cannot be created, opened, read, written
// or deleted) is told in a message box that waits for a key, and so is the
// transfer's outcome once the window is gone: the file and its bytes, or
// the reason it stopped. The Ymodem commands are in
// terminal/TransfersYmodem.h.
#include <cstdint>

// Block size of the Xmodem upload about to run: 128 or 1024.
extern uint16_t UploadBlockSize;

void DownloadXmodem();
void UploadXmodem();
void UploadXmodem1K();
void SendFileXmodem();
