#pragma once
// The Ymodem commands: a batch download into the current directory, and an
// upload of every file a specification names. Each runs on the active port
// inside the transfer screen; the engine takes its own buffer. When the
// window is gone a message box tells what went (files, bytes) or what
// stopped the batch, and waits for a key; an upload whose specification
// matches nothing says so.

void DownloadYmodem();
void UploadYmodem();
