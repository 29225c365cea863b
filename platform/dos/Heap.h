#pragma once
// The run time's heap: a fixed arena with a settable size, first-fit
// allocation in 8-byte units, neighbours merged on release, and a real
// largest free block, so that the shortage paths of the program can be driven
// by a small limit.
//
// Callers compare every request with MaxAvail first; a request that cannot be
// met anyway ends the program with runtime error 203, as on the run time it
// models. Every block is released with the size it was allocated with; any
// other size, or a pointer the heap never gave out, is runtime error 204.
// Under AddressSanitizer the free parts of the arena are poisoned, and every
// block is followed by a poisoned guard unit.
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t DefaultHeapLimit = 512 * 1024;

void* GetMem(uint32_t size);
void FreeMem(void* block, uint32_t size);
uint32_t MaxAvail();  // largest block GetMem can give now
uint32_t MemAvail();  // all free bytes

namespace pc {
// Starts an empty heap of the given size; blocks still held are forgotten.
void HeapReset(uint32_t limit = DefaultHeapLimit);
uint32_t HeapBlocksInUse();
uint32_t HeapBytesInUse();
}  // namespace pc
