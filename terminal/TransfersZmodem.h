#pragma once
// Zmodem from the line, with the machine's --zmodem (platform/host/
// ZmodemStart.h): the terminal watches the bytes it shows for the start of
// a batch. A sender's ZRQINIT (what `sz FILE` at the far end sends first)
// starts a download into the current directory at once; a receiver's ZRINIT
// (what `rz` sends first) brings up the upload prompt, and ESC there cancels
// the far end's rz. Each runs in the transfer screen and ends with the
// message box, as the Ymodem commands do. Without --zmodem nothing is
// watched.
#include <cstdint>

// Takes the next byte the terminal showed from the line; runs a transfer
// when a batch starts.
void WatchForZmodem(uint8_t b);

void DownloadZmodem();
void UploadZmodem();
