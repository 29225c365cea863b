// `stdio` for headless tools: the line is a pair of descriptors (pipes
// here); the far end is connected until input ends.
#include "platform/backends/StdioLine.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/backends/LineSpec.h"
#include "tests/platform/backends/LineTestSupport.h"
#include "tests/support/MachineFixture.h"

namespace {

using linetest::Com1;

TEST(StdioSpec, OnlyToolsThatAskMayUseIt) {
  pc::LineSpec spec;
  std::string error;
  EXPECT_FALSE(pc::ParseLineSpec("stdio", spec, error));
  EXPECT_TRUE(pc::ParseLineSpec("stdio", spec, error, {.AllowStdio = true}));
  EXPECT_EQ(spec.Kind, pc::LineKind::Stdio);
}

TEST(StdioLine, BytesBothWaysUntilInputEnds) {
  testsupport::PowerOn();
  int toLine[2], fromLine[2];
  ASSERT_EQ(pipe(toLine), 0);
  ASSERT_EQ(pipe(fromLine), 0);
  // Taken before Open so that the flags can be compared once the line has shut down.
  const int inFlags = fcntl(toLine[0], F_GETFL);
  std::string error;
  auto line = pc::StdioLine::Open(error, toLine[0], fromLine[1]);
  ASSERT_TRUE(line) << error;
  pc::TheMachine().AttachLine(1, line.get());
  // The mask keeps the four level bits and drops the deltas, so this also requires RI to be off.
  EXPECT_EQ(linetest::ReadMsr(Com1) & 0xF0, pc::msr::Dcd | pc::msr::Dsr | pc::msr::Cts);

  // The explicit length of 3 carries the NUL byte through; a string built without it would stop
  // after two characters.
  ASSERT_EQ(write(toLine[1], "in\x00", 3), 3);
  EXPECT_EQ(linetest::ReceiveThroughUart(Com1, 3), std::string("in\x00", 3));
  ASSERT_TRUE(linetest::SendThroughUart(Com1, "out"));
  EXPECT_EQ(linetest::ReadFd(fromLine[0], 3), "out");

  close(toLine[1]);  // end of input: the far end has gone
  EXPECT_TRUE(linetest::RunUntil([&] { return (linetest::ReadMsr(Com1) & pc::msr::Dcd) == 0; }));

  line->Shutdown();
  // This must come before the closes below: on a closed descriptor F_GETFL gives -1, so a match
  // also shows that Shutdown left the caller's input descriptor open.
  EXPECT_EQ(fcntl(toLine[0], F_GETFL), inFlags) << "descriptor flags come back";
  pc::TheMachine().AttachLine(1, nullptr);
  close(toLine[0]);
  close(fromLine[0]);
  close(fromLine[1]);
}

}  // namespace
