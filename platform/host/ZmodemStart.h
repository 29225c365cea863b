#pragma once
// The machine option --zmodem: the terminal watches what the line shows for
// the start of a Zmodem batch (a sender's ZRQINIT, a receiver's ZRINIT) and
// runs the transfer by itself. Off unless the option is given, so the
// program shows those bytes as it always did.
namespace pc {

void SetZmodemAutoStart(bool on);
bool ZmodemAutoStart();

}  // namespace pc
