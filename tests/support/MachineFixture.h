#pragma once
// A freshly powered-on PC for each test: machine reset, empty heap, empty
// exit chain, and a program end that comes back to the test as an exception.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/dos/Heap.h"
#include "platform/Machine.h"
#include "platform/dos/RunTime.h"

namespace testsupport {

// Thrown where the program would have ended (Halt, RunError).
struct ProgramEnded {
  int Code;
};

// Powers on the machine and sets up the heap; call from SetUp.
void PowerOn(uint32_t heapLimit = DefaultHeapLimit);

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { PowerOn(); }
  pc::Machine& M() { return pc::TheMachine(); }
};

}  // namespace testsupport
