#pragma once
// Internal to the transfer engine: the cancel and the sender's wait for a
// start, and the waits and limits the Xmodem operations share.
#include <cstdint>

#include "transfer/XferTypes.h"

// Clock units (two seconds each) of the engine's waits.
inline constexpr uint16_t StartWaitUnits = 60;     // whole wait for a receiver's start
inline constexpr uint16_t StartByteUnits = 10;     // each wait for one start byte
inline constexpr uint16_t BlockAnswerUnits = 2;    // answer to a block
inline constexpr uint16_t EndAnswerUnits = 10;     // answer to an EOT
inline constexpr uint16_t PromptUnits = 10;        // receiver: first byte after a prompt
inline constexpr uint16_t LoneEotUnits = 2;        // receiver: the second EOT after the first's NAK

// An operation gives up when Retries exceeds this: after the eleventh
// failure in a row.
inline constexpr uint16_t RetryLimit = 10;
// The receiver gives up after this many fruitless prompts in one call.
inline constexpr uint16_t FruitlessPromptLimit = 10;
// A cancel is this many CANs in a row.
inline constexpr int CancelLength = 3;
// A sender takes this many CANs in a row, heard anywhere in a send, for the
// receiver's cancel: a receiver that gives up between blocks sends its CANs
// where no answer is awaited.
inline constexpr uint16_t CancelHeardLength = 2;

// ComTimedGet's wait, step for step, asking the port's abort watch at every
// pass (transfer/Channel.h). False at once, and without taking a byte, once
// a watched wait has heard an abort that no abort poll has taken yet.
bool XmTimedGet(uint16_t port, uint16_t units, uint8_t& b);
// One pass of a wait after its deadline test: Byte when a byte was taken
// into b (and counted), Abort when the port's abort watch heard an abort
// (AbortHeard is then set), Nothing otherwise.
// c and comPort are the port's channel and driver port, looked up once by
// the wait.
struct XferChannel;
enum class XmLook : uint8_t { Nothing, Byte, Abort };
XmLook XmLookOnce(XferChannel& c, int16_t comPort, uint8_t& b);
// The abort poll of the block operations: Aborted := the abort hook's
// answer, or true when a watched wait heard it already.
bool XmPollAbort(uint16_t port);
// A watched wait heard an abort that no abort poll has taken yet.
bool XmAbortHeard(uint16_t port);

// What a purge threw away: how many bytes, the first and the last of them,
// and whether two CANs came in a row among them (a receiver's cancel).
struct PurgeSeen {
  uint16_t Count = 0;
  uint8_t First = 0;
  uint8_t Last = 0;
  uint16_t CanRun = 0;    // CANs at the end of what came
  bool CanPair = false;   // two CANs in a row came at some point
  bool LoneByte(uint8_t b) const { return Count == 1 && First == b; }
};
// Discards input until a one-unit wait passes with nothing received, as
// ComPurge does, and reports what it discarded.
PurgeSeen XmPurge(uint16_t port);

struct XmRepeatScan;
// The receiver's purge before an owed ACK: as XmPurge, reading what it
// discards through scan. A copy of the answered block that is on its way
// when the clock's step changes is read to its end rather than cut, and the
// purge then ends at once: the sender is waiting for the answer to it, and
// the rest of it would otherwise reach the prompt as stray bytes.
PurgeSeen XmPurgeRepeats(uint16_t port, XmRepeatScan& scan);

// XmSendBlock, and its variant for a block whose answer the exchange does
// not depend on (the empty header that closes a Ymodem batch): an attempt
// that draws nothing at all, not even in the purge after it, is sent again
// with no error counted, and a second such attempt in a row ends the call as
// XferOk. A receiver that answers sees the same bytes either way.
XferResult XmSendPiece(uint16_t port, const uint8_t* data, bool silenceEnds);
XferResult XmSendLastWord(uint16_t port, const uint8_t* data);

// Queues three CANs and sets both restart flags. Neither waits nor purges.
void XmCancel(uint16_t port);

// The sender's wait for the receiver's start character: numbers from 0
// (batch) or 1, clears the counts, learns the check mode. XferOk on NAK or
// 'C'; XferStartCancelled on CAN (nothing sent back) or when the abort hook
// answers true (three CANs sent); XferStartFailed after 60 units.
XferResult XmAwaitStart(uint16_t port);

// The driver takes its port as a signed 16-bit number.
constexpr int16_t ComPortOf(uint16_t port) { return static_cast<int16_t>(port); }
