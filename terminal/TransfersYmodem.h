#pragma once
// The Ymodem commands: a batch download into the current directory, and an
// upload of every file a specification names. Each runs on the active port
// inside the transfer screen; the engine takes its own buffer and reports
// its own failures through the window's counts.

void DownloadYmodem();
void UploadYmodem();
