#pragma once
// Pieces the transfer commands share: the transfer screen (cursor saved and
// hidden, progress window open, and on close the window gone and the normal
// cursor back where it was), the prompt and the hooks. The transfer buffer
// is the engine's (transfer/TransferBuffer.h).
#include <cstdint>
#include <string>

class TransferScreen {
 public:
  TransferScreen();
  ~TransferScreen();
  TransferScreen(const TransferScreen&) = delete;
  TransferScreen& operator=(const TransferScreen&) = delete;
  void Close();
  // Closes the window and tells the user what stopped the command.
  void Fail(const std::string& message);

 private:
  uint8_t x_ = 1, y_ = 1;
  bool closed_ = false;
};

inline constexpr char NoBufferMessage[] = "Not enough memory for a transfer buffer";

// The active port of PortSettings, as the engine numbers ports.
uint16_t ActivePort();
// The prompt with saved screen 1; false when ESC ended it.
bool PromptFor(const char* prompt, std::string& answer);
// ShowFileName, ShowProgress and ESC (EscPressed, shown at once in the window) on the
// port's channel, in that order, with a waiting key as the abort watch.
void InstallHooks(uint16_t port);
