/*
 * Remembers each port's last stored long block, so that a sender falling back to short blocks does
 * not get the same data stored twice. The receiver remembers a block on accepting it, notes a
 * short repeat under the same number, then lets the following pieces be taken as duplicates. A new
 * short block or a restart forgets it.
 */
#include "transfer/private/XmLongBlock.h"

#include <cstring>

#include "transfer/private/ChannelTable.h"

namespace {

constexpr uint16_t PieceSize = ShortBlockSize;
constexpr uint8_t PiecesPerLongBlock = LongBlockSize / ShortBlockSize;

struct LongBlockMemory {
  bool Held;
  uint8_t Number;     // the long block's number on the line
  uint8_t NextPiece;  // 0 until the fall-back's first piece is seen; then the piece expected next
  uint8_t Data[PieceSize * PiecesPerLongBlock];
};

LongBlockMemory Memories[XferPortCount];

LongBlockMemory* MemoryOf(uint16_t port) {
  return XferPortValid(port) ? &Memories[port - XferFirstPort] : nullptr;
}

bool HoldsPiece(const LongBlockMemory& m, uint8_t piece, const uint8_t* data) {
  return std::memcmp(m.Data + piece * PieceSize, data, PieceSize) == 0;
}

}  // namespace

void XmForgetLongBlock(uint16_t port) {
  if (LongBlockMemory* m = MemoryOf(port)) m->Held = false;
}

void XmRememberLongBlock(uint16_t port, uint8_t number, const uint8_t* data) {
  LongBlockMemory* m = MemoryOf(port);
  if (m == nullptr) return;
  m->Held = true;
  m->Number = number;
  m->NextPiece = 0;
  std::memcpy(m->Data, data, sizeof m->Data);
}

// Piece 0 carries the long block's own number, so it arrives as a repeat and arms the matching of
// later pieces.
void XmNoteRepeatPiece(uint16_t port, uint8_t number, const uint8_t* data) {
  LongBlockMemory* m = MemoryOf(port);
  if (m == nullptr || !m->Held || m->NextPiece != 0 || number != m->Number) return;
  if (HoldsPiece(*m, 0, data)) m->NextPiece = 1;
}

// After long block 5, pieces 1 to 7 come as numbers 6 to 12; the cast wraps past 255.
bool XmTakeHeldPiece(uint16_t port, uint8_t number, const uint8_t* data) {
  LongBlockMemory* m = MemoryOf(port);
  if (m == nullptr || !m->Held || m->NextPiece == 0) return false;
  if (number != static_cast<uint8_t>(m->Number + m->NextPiece) || !HoldsPiece(*m, m->NextPiece, data)) {
    return false;
  }
  if (++m->NextPiece == PiecesPerLongBlock) m->Held = false;
  return true;
}
