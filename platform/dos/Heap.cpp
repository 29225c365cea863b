/*
 * Serves blocks from one byte array, with two maps keyed by offset beside it: free stretches and
 * blocks handed out. GetMem moves a span from the free map to the used one; FreeMem moves it back
 * and joins it to its neighbours. The counting functions only read these maps. No bookkeeping lies
 * in the array itself, so a block's size is checked against the used map.
 */
#include "platform/dos/Heap.h"

#include <map>
#include <memory>

#include "platform/dos/RunTime.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZUVUVE_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ZUVUVE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ZUVUVE_POISON(p, n) ((void)(p), (void)(n))
#define ZUVUVE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr uint32_t Unit = 8;
constexpr uint32_t Guard = Unit;
constexpr int HeapOverflowError = 203;
constexpr int InvalidPointerError = 204;

uint32_t RoundUp(uint32_t n) { return (n + Unit - 1) / Unit * Unit; }

struct Arena {
  std::unique_ptr<uint8_t[]> Memory;
  uint32_t Size = 0;
  std::map<uint32_t, uint32_t> Free;  // offset -> length, merged, in address order
  std::map<uint32_t, uint32_t> Used;  // offset -> size asked for

  explicit Arena(uint32_t limit) : Memory(new uint8_t[RoundUp(limit)]), Size(RoundUp(limit)) {
    if (Size > 0) Free.emplace(0, Size);
    ZUVUVE_POISON(Memory.get(), Size);
  }
  ~Arena() { ZUVUVE_UNPOISON(Memory.get(), Size); }

  // What a block really takes: 10 bytes become 16 + 8 = 24, and 0 bytes still take 8 + 8 = 16, so
  // empty blocks get distinct offsets too. FreeMem works the span out again from the size, which
  // must therefore match.
  uint32_t Span(uint32_t size) const { return RoundUp(size == 0 ? 1 : size) + Guard; }
};


std::unique_ptr<Arena>& ArenaSlot() {
  // The slot is never deleted, so the heap still works for code that runs during static
  // destruction.
  static std::unique_ptr<Arena>* slot = nullptr;
  if (!slot) {
    slot = new std::unique_ptr<Arena>(std::make_unique<Arena>(DefaultHeapLimit));
  }
  return *slot;
}

}  // namespace

void* GetMem(uint32_t size) {
  Arena& a = *ArenaSlot();
  const uint32_t span = a.Span(size);
  for (auto it = a.Free.begin(); it != a.Free.end(); ++it) {
    if (it->second < span) continue;
    const uint32_t offset = it->first;
    const uint32_t rest = it->second - span;
    a.Free.erase(it);
    if (rest > 0) a.Free.emplace(offset + span, rest);
    a.Used.emplace(offset, size);
    uint8_t* block = a.Memory.get() + offset;
    ZUVUVE_UNPOISON(block, size);
    return block;
  }
  RunError(HeapOverflowError);
}

void FreeMem(void* block, uint32_t size) {
  Arena& a = *ArenaSlot();
  auto* p = static_cast<uint8_t*>(block);
  if (p < a.Memory.get() || p >= a.Memory.get() + a.Size) RunError(InvalidPointerError);
  const auto offset = static_cast<uint32_t>(p - a.Memory.get());
  auto used = a.Used.find(offset);
  if (used == a.Used.end() || used->second != size) RunError(InvalidPointerError);
  a.Used.erase(used);
  ZUVUVE_POISON(p, size);
  uint32_t start = offset;
  uint32_t length = a.Span(size);
  // The block's own offset is not in the free map, so this finds the first free stretch behind it.
  // After a merge, next moves on to the stretch after that, and the one before it is still the
  // left neighbour.
  auto next = a.Free.lower_bound(offset);
  if (next != a.Free.end() && next->first == start + length) {
    length += next->second;
    next = a.Free.erase(next);
  }
  if (next != a.Free.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      start = prev->first;
      length += prev->second;
      a.Free.erase(prev);
    }
  }
  a.Free.emplace(start, length);
}

uint32_t MaxAvail() {
  uint32_t largest = 0;
  for (const auto& [offset, length] : ArenaSlot()->Free) {
    if (length > largest) largest = length;
  }
  // Free lengths are multiples of 8, so the result can be asked for exactly: 24 free bytes give
  // 16, whose span is 24 again.
  return largest > Guard ? largest - Guard : 0;
}

uint32_t MemAvail() {
  uint32_t total = 0;
  // Each stretch gives up one guard: two of 24 bytes count as 32, though no single block can
  // exceed 16.
  for (const auto& [offset, length] : ArenaSlot()->Free) total += length > Guard ? length - Guard : 0;
  return total;
}

namespace pc {

void HeapReset(uint32_t limit) { ArenaSlot() = std::make_unique<Arena>(limit); }

uint32_t HeapBlocksInUse() { return static_cast<uint32_t>(ArenaSlot()->Used.size()); }

uint32_t HeapBytesInUse() {
  uint32_t total = 0;
  for (const auto& [offset, size] : ArenaSlot()->Used) total += size;
  return total;
}

}  // namespace pc
