#pragma once
// The transfer buffer: a heap block of 8192 bytes, or else the largest
// smaller multiple of 1024 bytes, down to 1024, that the heap can give as
// one block; released whole, with the size it was taken with.
#include <cstdint>

#include "platform/dos/Heap.h"

namespace xfertool {

class TransferBuffer {
 public:
  static constexpr uint32_t Largest = 8192;
  static constexpr uint32_t Step = 1024;

  TransferBuffer() {
    for (uint32_t s = Largest; s >= Step && data_ == nullptr; s -= Step) {
      if (s <= MaxAvail()) {
        data_ = static_cast<uint8_t*>(GetMem(s));
        size_ = s;
      }
    }
  }
  ~TransferBuffer() {
    if (data_ != nullptr) FreeMem(data_, size_);
  }
  TransferBuffer(const TransferBuffer&) = delete;
  TransferBuffer& operator=(const TransferBuffer&) = delete;

  uint8_t* Data() const { return data_; }
  uint32_t Size() const { return size_; }  // 0 when the heap had no 1024 bytes

 private:
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace xfertool
