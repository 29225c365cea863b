#pragma once
// The progress window of the transfers: a framed box with the file's name
// and the engine's block, retry and error counts. ShowFileName and
// ShowProgress are the engine's file-name and progress hooks; they write into
// the window OpenProgressWindow opened.
#include <cstdint>
#include <string>

void OpenProgressWindow();
void ShowFileName(uint16_t port, std::string name);
void ShowProgress(uint16_t port, uint16_t block, uint16_t retries, uint16_t errors);
// The window's status row: that ESC was seen and the transfer is being
// ended, at once, even where the cancel waits for the engine. ShowProgress
// writes there too while a sender's lone EOT stands (ESC then keeps the file).
void ShowCancelSeen();
