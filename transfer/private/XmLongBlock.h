#pragma once
// The receiver's memory of the last 1024-byte block it accepted.
//
// A sender that saw no acknowledgement for a 1024-byte block eleven times
// falls back and sends the same 1024 bytes as eight 128-byte blocks,
// numbered on from the long block's own number. If the receiver did accept
// one of those attempts (the acknowledgement was lost or came too late), the
// first piece is a repeat, but the next seven carry numbers the receiver
// expects for new data. The receiver knows them by their content: a
// 128-byte repeat of the long block's number holding its first 128 bytes
// begins the fall-back, and each following piece that holds the next slice
// is acknowledged as a repeat and moves the numbering on, so the sender and
// the receiver meet again at the block after the eighth piece.
#include <cstdint>

// Forgets the port's long block: a reception starts afresh, or a block
// other than one of its pieces was accepted.
void XmForgetLongBlock(uint16_t port);
// A new 1024-byte block numbered `number` was accepted.
void XmRememberLongBlock(uint16_t port, uint8_t number, const uint8_t* data);
// A good 128-byte repeat numbered `number`: marks the fall-back as begun
// when it is the first piece of the long block held.
void XmNoteRepeatPiece(uint16_t port, uint8_t number, const uint8_t* data);
// A good 128-byte block numbered `number`, the number expected next: true
// when it is the next piece of the long block held, which is then counted.
bool XmTakeHeldPiece(uint16_t port, uint8_t number, const uint8_t* data);
