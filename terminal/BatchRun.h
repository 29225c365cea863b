#pragma once
// One Ymodem or Zmodem batch from the terminal: the transfer screen and the
// hooks around it; once the window is gone, the message box tells how the
// batch ended (what went, or what stopped it). The engine takes its own
// buffer; without even 1024 bytes it would do nothing at all, which the
// user is told.
#include <cstdint>
#include <functional>
#include <string>

// batch runs the engine on the port and returns its answer; noMatch, when
// sending, is the text for a specification that matched nothing.
void RunBatch(bool sending, const std::function<bool(uint16_t port)>& batch,
              const std::string& noMatch = {});
