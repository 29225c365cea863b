#pragma once
// Pieces the transfer commands share: the transfer screen (cursor saved and
// hidden, progress window open, and on close the window gone and the normal
// cursor back where it was), the transfer buffer, the prompt and the hooks.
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

// Transfer buffer sizes: the first of 8192, 7168, ... 1024 that the largest
// free heap block can hold.
inline constexpr uint16_t TransferBufferMost = 8192;
inline constexpr uint16_t TransferBufferStep = 1024;

// The first of 8192, 7168, ... 1024 bytes that the heap can give as one
// block; Data is null when not even 1024 can be had. Released whole.
struct TransferBuffer {
  TransferBuffer();
  ~TransferBuffer();
  TransferBuffer(const TransferBuffer&) = delete;
  TransferBuffer& operator=(const TransferBuffer&) = delete;
  uint8_t* Data = nullptr;
  uint16_t Size = 0;
};

// The active port of PortSettings, as the engine numbers ports.
uint16_t ActivePort();
// The prompt with saved screen 1; false when ESC ended it.
bool PromptFor(const char* prompt, std::string& answer);
// ShowFileName, ShowProgress and EscPressed on the port's channel, in that order.
void InstallHooks(uint16_t port);
