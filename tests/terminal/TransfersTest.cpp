// The transfer commands against Xmodem peers on the test wire, on the
// virtual clock, with scripted keys and the screen's cells asserted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/Heap.h"
#include "platform/console/Keyboard.h"
#include "platform/ui/UiKit.h"
#include "platform/ui/UiWindows.h"
#include "terminal/Menus.h"
#include "terminal/ProgressWindow.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"
#include "terminal/Transfers.h"
#include "terminal/TransfersYmodem.h"
#include "tests/support/terminal/TerminalFixture.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/transfer/XmodemPeers.h"
#include "transfer/XferTypes.h"

namespace {

using testsupport::Bytes;
using testsupport::XmodemReceiverPeer;
using testsupport::XmodemSenderPeer;

// A BiosKey pairs the character code with the keyboard scan code; keys without a character, such
// as the arrows further down, carry 0 as the first value.
constexpr pc::BiosKey EnterKey{13, 0x1C};
constexpr pc::BiosKey EscKey{27, 0x01};

// Byte i is seed + 7 * i, cut to eight bits: seed 5 gives 5, 12, 19. As 7 is odd, a value comes
// back only after 256 bytes, so a shift inside a 128-byte block shows in a comparison.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// The block's index is its seed, so blocks less than 256 apart differ in every byte. A lost,
// repeated or swapped block therefore fails the comparison of contents, even where the length is
// right.
std::vector<Bytes> Blocks(int count, size_t size) {
  std::vector<Bytes> blocks;
  for (int i = 0; i < count; ++i) blocks.push_back(Pattern(size, static_cast<uint8_t>(i)));
  return blocks;
}

Bytes Joined(const std::vector<Bytes>& blocks) {
  Bytes all;
  for (const Bytes& b : blocks) all.insert(all.end(), b.begin(), b.end());
  return all;
}

// The commands run to their end inside one call, so a test prepares everything first: the peer on
// the wire, the typed name, and the answer to the closing message. After the call it looks at the
// files and at the bytes sent.
class TransfersTest : public testsupport::TerminalTest {
 protected:
  // The override hides the base's SetUp, so the base's has to be called here, and first. The
  // cursor is left at column 7, row 5, which gives the tests that compare its position a place
  // other than the corner.
  void SetUp() override {
    TerminalTest::SetUp();
    BuildMenus();
    InitScreenAndPort();
    ShowPortStatus();
    CurPlace(7, 5);
    // A byte costs a few clock reads; at 1 ms a read a 1K block lasts some
    // seconds of DOS time, as on a fast line. (Each minute's end still fails
    // the byte wait that spans it, by the packed clock's design; such a block
    // is simply sent again.)
    clock_->SetStepMs(1);
  }
  // The keys are queued ahead, before the command that reads them starts. The Enter is what
  // accepts the name; a test that wants to leave the prompt pushes its text without this helper.
  static void Type(const std::string& text) {
    pc::PushText(text);
    pc::PushKey(EnterKey);
  }
  static Bytes FileBytes(const std::string& name) {
    const std::string s = ReadHostFile(name);
    return Bytes(s.begin(), s.end());
  }
  static bool Exists(const std::string& name) { return std::filesystem::exists(name); }
  // The size of the one staged file of a download into name, -1 if none.
  static int64_t StagedSize(const std::string& name) {
    // -1 keeps "no staged file" apart from a staged file that is still empty, whose size is 0. It
    // also serves as the mark for a second match: by then size is no longer -1 and the check below
    // fails.
    int64_t size = -1;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      if (e.path().filename().string().starts_with("." + name + ".zuvuve-")) {
        EXPECT_EQ(size, -1) << "one staged file";
        size = static_cast<int64_t>(e.file_size());
      }
    }
    return size;
  }
  // Every entry of the current folder, hidden ones too, with its content or
  // where it links.
  static std::vector<std::string> Listing() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      const std::string n = e.path().filename().string();
      // The settings file is left out, so that neither its presence nor its content decides a
      // comparison of two listings.
      if (n == "ZUVUVE.CFG") continue;
      // is_symlink looks at the entry itself, so a link is listed with its target and not with the
      // content behind it. A link replaced by a plain file of the same content thus still changes
      // the listing.
      out.push_back(n + (e.is_symlink() ? " -> " + std::filesystem::read_symlink(n).string()
                                        : " = " + ReadHostFile(n)));
    }
    // A directory iterator promises no order, and the listings are compared element by element.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Answers the message box with a key, after a look at it.
  void ExpectMessage(const std::string& part) {
    // To be called before the command, which waits for the key pushed here. The lambda runs later,
    // so it holds its own copy of part. A missing text is a non-fatal failure and the Enter is
    // pushed all the same, so the command can still end.
    WhenKeysRunOut([part] {
      bool found = false;
      // Screen rows count from 1. The text has to stand within a single row; a message broken over
      // two rows would not be found.
      for (int y = 1; y <= 25; ++y) found |= Row(y).find(part) != std::string::npos;
      EXPECT_TRUE(found) << "a message naming: " << part;
      pc::PushKey(EnterKey);
    });
  }
  testsupport::ScopedVirtualClock clock_;
};

TEST_F(TransfersTest, EscInThePromptChangesNothing) {
  // A copy of the page, taken before the command draws on it; the rows and the cursor are compared
  // with it afterwards.
  const pc::ScreenPage before = pc::Visible();
  pc::PushText("NAME.BIN");
  pc::PushKey(EscKey);
  DownloadXmodem();
  for (int y = 1; y <= 25; ++y) ASSERT_EQ(Row(y), std::string(pc::RowText(before, y))) << y;
  EXPECT_EQ(pc::Visible().Cursor, before.Cursor);
  EXPECT_FALSE(Exists("NAME.BIN"));
  // No byte may go out while the name is still being asked for, or a waiting sender would start a
  // transfer that the user then gives up.
  EXPECT_TRUE(Wire(2).Sent().empty());
}

TEST_F(TransfersTest, ThreeBlocksMakeA384ByteFile) {
  const std::vector<Bytes> blocks = Blocks(3, 128);
  XmodemSenderPeer peer(Wire(2), blocks);
  Type("GOT.BIN");
  ExpectMessage("Received GOT.BIN, 384 bytes");
  DownloadXmodem();
  EXPECT_TRUE(peer.Finished());
  EXPECT_EQ(FileBytes("GOT.BIN"), Joined(blocks));
}

// The buffer holds 8192 bytes, which is 64 blocks of 128. At the ACK of block 63 there are 8064
// bytes received and none on disk; at 64 the file has 8192; at 65 it still has 8192, and the last
// 128 follow at the end, making 8320.
struct BufferCase {
  int Blocks;
  std::vector<int64_t> SizeAtAcks;  // file size on disk at the ACK of blocks 63, 64, 65 (if any)
  int64_t FinalSize;
};

class DownloadWrites : public TransfersTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(DownloadWrites, BufferIsWrittenWhenFullAndTheRestAtTheEnd) {
  const BufferCase c = GetParam();
  const std::vector<Bytes> blocks = Blocks(c.Blocks, 128);
  XmodemSenderPeer peer(Wire(2), blocks);
  std::vector<int64_t> sizes;
  // Until the end the data goes to the staged file beside BIG.BIN.
  peer.OnAck = [&](int block) {
    if (block >= 63) sizes.push_back(StagedSize("BIG.BIN"));
  };
  Type("BIG.BIN");
  ExpectMessage("Received BIG.BIN, " + std::to_string(c.FinalSize) + " bytes");
  DownloadXmodem();
  EXPECT_EQ(sizes, c.SizeAtAcks);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size("BIG.BIN")), c.FinalSize);
  EXPECT_EQ(FileBytes("BIG.BIN"), Joined(blocks));
}

INSTANTIATE_TEST_SUITE_P(Sizes, DownloadWrites,
                         ::testing::Values(BufferCase{64, {0, 8192}, 8192},
                                           BufferCase{65, {0, 8192, 8192}, 8320}));

TEST_F(TransfersTest, LongBlocksAfterShortOnesNeverRunPastTheBuffer) {
  // 57 short blocks leave 7296 bytes held: a 1024-byte block no longer fits
  // behind them, and part of it belongs to the next buffer's worth.
  std::vector<Bytes> blocks = Blocks(57, 128);
  // Of the first long block 896 bytes fill the buffer to 8192 and 128 are left over. In all 7296 +
  // 10 * 1024 = 17536 bytes arrive, the number in the message.
  for (const Bytes& b : Blocks(10, 1024)) blocks.push_back(b);
  XmodemSenderPeer peer(Wire(2), blocks);
  const uint32_t heapBlocks = pc::HeapBlocksInUse();
  Type("MIX.BIN");
  ExpectMessage("Received MIX.BIN, 17536 bytes");
  DownloadXmodem();
  EXPECT_TRUE(peer.Finished());
  EXPECT_EQ(peer.Cans(), 0) << peer.Acks() << " acks, " << peer.Nak() << " naks";
  EXPECT_EQ(FileBytes("MIX.BIN"), Joined(blocks)) << "every accepted byte, in order";
  EXPECT_EQ(pc::HeapBlocksInUse(), heapBlocks) << "the buffer was released";
}

TEST_F(TransfersTest, DuplicateBlockAddsNothing) {
  const std::vector<Bytes> blocks = Blocks(3, 128);
  XmodemSenderPeer peer(Wire(2), blocks);
  // Block 2 goes over the wire twice, as after a lost ACK. Were it stored twice, the file would
  // have 512 bytes instead of 384.
  peer.RepeatBlock = 2;
  Type("DUP.BIN");
  ExpectMessage("Received DUP.BIN, 384 bytes");
  DownloadXmodem();
  EXPECT_EQ(FileBytes("DUP.BIN"), Joined(blocks));
}

TEST_F(TransfersTest, SenderCancelLeavesNoFile) {
  XmodemSenderPeer peer(Wire(2), Blocks(100, 128));
  peer.CancelAtBlock = 70;  // after the first write of the buffer
  Type("PART.BIN");
  ExpectMessage("PART.BIN not received: cancelled; nothing kept");
  DownloadXmodem();
  EXPECT_FALSE(Exists("PART.BIN"));
}

TEST_F(TransfersTest, EscDuringADownloadCancelsAndLeavesNoFile) {
  XmodemSenderPeer peer(Wire(2), Blocks(100, 128));
  // Block 66 lies past the 64 blocks that fill the buffer, so part of the data is already on disk
  // when ESC comes and has to be removed again.
  peer.OnAck = [](int block) {
    if (block == 66) pc::PushKey(EscKey);
  };
  Type("ESC.BIN");
  ExpectMessage("ESC.BIN not received: cancelled; nothing kept");
  DownloadXmodem();
  EXPECT_FALSE(Exists("ESC.BIN"));
  // By Xmodem custom a lone CAN may be line noise, and two in a row are taken as a cancel.
  EXPECT_GE(peer.Cans(), 2) << "the sender was told";
}

// ESC while no sender has come: the wait in hand (ten units at a prompt)
// does not hold it up. The window says at once that ESC was seen, and the
// cancel follows within moments of the key.
TEST_F(TransfersTest, EscWhileASilentSenderIsAwaitedActsAtOnceAndSaysSo) {
  constexpr int64_t EscAtMs = 7000;
  bool pushed = false;
  int64_t cancelAtMs = -1;
  std::string statusAtCancel;
  // The key is pushed from the wire's pump because the command is already running and waiting by
  // then. The flag keeps it to one press, however often the pump is called.
  Wire(2).OnPump = [&] {
    if (!pushed && (*clock_).ElapsedMs() >= EscAtMs) {
      pushed = true;
      pc::PushKey(EscKey);
    }
  };
  // Only the first CAN counts. The status row is read at that very moment, since the window is
  // gone once the command has returned.
  Wire(2).OnTransmit = [&](uint8_t b) {
    if (b == CAN && cancelAtMs < 0) {
      cancelAtMs = (*clock_).ElapsedMs();
      statusAtCancel = Row(14);
    }
  };
  (*clock_).Set(testsupport::At(2026, 3, 9, 10, 0, 0));
  Type("NONE.BIN");
  ExpectMessage("NONE.BIN not received: cancelled; nothing kept");
  DownloadXmodem();
  // Both handlers hold references to locals of this test, so they are taken off the wire before
  // those locals end.
  Wire(2).OnPump = nullptr;
  Wire(2).OnTransmit = nullptr;
  ASSERT_TRUE(pushed);
  // Had no CAN gone out, cancelAtMs would still be -1 and fail here; the upper limit alone would
  // let that pass.
  EXPECT_GE(cancelAtMs, EscAtMs);
  EXPECT_LT(cancelAtMs, EscAtMs + 500) << "the cancel waited for the prompt";
  EXPECT_NE(statusAtCancel.find("ESC: ending the transfer"), std::string::npos) << statusAtCancel;
  EXPECT_FALSE(Exists("NONE.BIN"));
}

// A sender that sends one EOT after its last block and then nothing (tio's
// second EOT never leaves it): the download ends by itself with the complete
// file kept, and the NAK to that EOT is followed by no ACK until the end.
TEST_F(TransfersTest, ASendersLoneEotEndsTheDownloadWithTheFileKept) {
  const Bytes data = Pattern(128, 5);
  bool blockSent = false, eotSent = false;
  Wire(2).OnTransmit = [&](uint8_t b) {
    if (!blockSent && b == CrcRequest) {
      blockSent = true;
      Wire(2).Send(testsupport::XmodemBlock(1, data));
    } else if (blockSent && !eotSent && b == ACK) {
      eotSent = true;
      Wire(2).Send(EOT);
    }
  };
  Type("LONE.BIN");
  ExpectMessage("Received LONE.BIN, 128 bytes");
  DownloadXmodem();
  Wire(2).OnTransmit = nullptr;
  EXPECT_EQ(FileBytes("LONE.BIN"), data);
  const Bytes& sent = Wire(2).Sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), CAN), 0);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(Bytes(sent.end() - 2, sent.end()), (Bytes{NAK, ACK})) << "the EOT is acknowledged";
}

TEST_F(TransfersTest, TooManyErrorsLeaveNoFile) {
  XmodemSenderPeer peer(Wire(2), Blocks(3, 128));
  // Every block arrives damaged, so none is accepted and the receiver asks again until it gives
  // up; the count below requires at least ten refusals before that.
  peer.CorruptAll = true;
  Type("BAD.BIN");
  ExpectMessage("BAD.BIN not received: too many errors on the line; nothing kept");
  DownloadXmodem();
  EXPECT_FALSE(Exists("BAD.BIN"));
  EXPECT_GE(peer.Nak(), 10);
}

TEST_F(TransfersTest, DownloadIntoANameThatCannotBeCreatedCancelsAndSays) {
  // A directory holds the name, so no file can be created under it.
  ASSERT_EQ(mkdir("ADIR", 0755), 0);
  XmodemSenderPeer peer(Wire(2), Blocks(3, 128));
  Type("ADIR");
  ExpectMessage("Cannot create ADIR");
  DownloadXmodem();
  // The comparison covers everything sent: three CANs and no request for a block before them.
  EXPECT_EQ(Wire(2).Sent(), Bytes({CAN, CAN, CAN})) << "cancelled at the first prompt";
  EXPECT_TRUE(std::filesystem::is_directory("ADIR"));
}

TEST_F(TransfersTest, NoBufferMeansNoTransferAndAMessage) {
  std::vector<std::pair<void*, uint32_t>> filler;  // leave less than 1024 bytes
  // Each round takes a little more than half of the largest free piece, so the loop closes in on
  // the limit quickly. From one piece of 4096, for example, 2056 are taken, then about 1028 of the
  // rest, and about 1012 remain.
  while (MaxAvail() >= 1024) {
    const uint32_t size = MaxAvail() / 2 + 8;
    filler.emplace_back(GetMem(size), size);
  }
  Type("X.BIN");
  ExpectMessage("Not enough memory");
  DownloadXmodem();
  // FreeMem needs the size given to GetMem, hence the pairs. The memory goes back before the
  // checks.
  for (auto& [block, size] : filler) FreeMem(block, size);
  EXPECT_TRUE(Wire(2).Sent().empty());
  EXPECT_FALSE(Exists("X.BIN"));
}

struct UploadCase {
  const char* What;
  size_t FileSize;
  bool LongBlocks;
  // The first byte of each expected block: SOH starts a block of 128 bytes, STX one of 1024.
  std::vector<uint8_t> Headers;
  // GoogleTest prints a parameter through this operator, so a failure names the case instead of
  // dumping its bytes.
  friend std::ostream& operator<<(std::ostream& os, const UploadCase& c) { return os << c.What; }
};

class UploadShapes : public TransfersTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadShapes, FileGoesAsWholeBlocksPaddedWithZeros) {
  const UploadCase c = GetParam();
  const Bytes content = Pattern(c.FileSize, 3);
  WriteHostFile("UP.BIN", std::string(content.begin(), content.end()));
  XmodemReceiverPeer peer(Wire(2), *clock_);
  Type("UP.BIN");
  ExpectMessage("Sent UP.BIN, " + std::to_string(c.FileSize) + (c.FileSize == 1 ? " byte" : " bytes"));
  c.LongBlocks ? UploadXmodem1K() : UploadXmodem();
  EXPECT_TRUE(peer.Finished());
  EXPECT_EQ(peer.Eots(), 1);
  EXPECT_EQ(peer.Headers(), c.Headers);
  Bytes expected = content;
  const size_t b = c.LongBlocks ? 1024 : 128;
  // Rounds the size up to whole blocks and fills with zeros. For 200 bytes, (200 + 127) / 128 is
  // 2, so 256 bytes with 56 zeros; for an empty file 127 / 128 is 0, so no block is expected at
  // all.
  expected.resize((content.size() + b - 1) / b * b, 0);
  EXPECT_EQ(Joined(peer.Blocks()), expected);
}

// The sizes sit at the edges: 8192 bytes are exactly eight long blocks with no padding, and 8193
// bytes need a 65th short block that carries one byte of data and 127 zeros.
INSTANTIATE_TEST_SUITE_P(
    Files, UploadShapes,
    ::testing::Values(UploadCase{"empty: EOT only", 0, false, {}},
                      UploadCase{"200 bytes: two blocks, 56 zeros", 200, false, {SOH, SOH}},
                      UploadCase{"1 byte with 1K: one block", 1, true, {STX}},
                      UploadCase{"exactly the buffer: 8 long blocks", 8192, true,
                                 {STX, STX, STX, STX, STX, STX, STX, STX}},
                      UploadCase{"buffer and one byte", 8193, false, std::vector<uint8_t>(65, SOH)}));

// A receiver that took every block and never answered the EOT: the upload
// ends as sent, but the box does not claim more than was seen.
TEST_F(TransfersTest, AnUploadWhoseEndWasNotAnsweredSaysSo) {
  WriteHostFile("UP.BIN", std::string(300, 'u'));
  XmodemReceiverPeer peer(Wire(2), *clock_);
  peer.SilentToEot = true;
  Type("UP.BIN");
  ExpectMessage("Sent UP.BIN, 300 bytes; the end was not confirmed");
  UploadXmodem();
  EXPECT_EQ(peer.Eots(), 1);
}

// The choice of long blocks must not outlast its command. The same 300 bytes go first as one block
// of 1024, then as three of 128, since two would hold only 256.
TEST_F(TransfersTest, XmodemUploadAfterA1KUploadSendsShortBlocksAgain) {
  WriteHostFile("A.BIN", std::string(300, 'a'));
  {
    XmodemReceiverPeer peer(Wire(2), *clock_);
    Type("A.BIN");
    ExpectMessage("Sent A.BIN, 300 bytes");
    UploadXmodem1K();
    EXPECT_EQ(peer.Headers(), std::vector<uint8_t>({STX}));
  }
  // Empties the wire's record of sent bytes, so the second transfer starts without those of the
  // first. The braces likewise end the first peer before the next one is put on the same wire.
  Wire(2).TakeSent();
  {
    XmodemReceiverPeer peer(Wire(2), *clock_);
    Type("A.BIN");
    ExpectMessage("Sent A.BIN, 300 bytes");
    UploadXmodem();
    EXPECT_EQ(peer.Headers(), std::vector<uint8_t>({SOH, SOH, SOH}));
  }
}

TEST_F(TransfersTest, AnUploadNobodyReceivesSaysWhy) {
  WriteHostFile("LONE.BIN", "data");
  // No peer is put on the wire, so nothing ever asks for the first block.
  Type("LONE.BIN");
  ExpectMessage("LONE.BIN not sent: the other side never started");
  UploadXmodem();
}

// The Ymodem upload of a specification that matches nothing says so and
// sends nothing; one that matches a file nobody takes says why.
TEST_F(TransfersTest, YmodemUploadsSayWhatCameOfThem) {
  WriteHostFile("ONE.DAT", "data");
  struct Case {
    std::string Spec;
    std::string Message;
  };
  const Case cases[] = {
      {"NOPE*.BIN", "No file matches NOPE*.BIN"},
      {"ONE.DAT", "ONE.DAT not sent: the other side never started"},
  };
  for (const Case& c : cases) {
    Type(c.Spec);
    ExpectMessage(c.Message);
    UploadYmodem();
    Wire(2).TakeSent();
  }
}

TEST_F(TransfersTest, UploadOfAMissingFileSendsNothingAndSays) {
  // The receiver is present and ready, so silence on the wire comes from the missing file. An
  // empty file goes out as a lone EOT, which is why a missing one must not reach that step.
  XmodemReceiverPeer peer(Wire(2), *clock_);
  Type("NOPE.BIN");
  ExpectMessage("Cannot open NOPE.BIN");
  UploadXmodem();
  EXPECT_TRUE(Wire(2).Sent().empty()) << "no EOT that a remote would take for an empty file";
}

TEST_F(TransfersTest, BothDownloadPicksTakeBothBlockSizes) {
  // Downs is the number of Down arrow presses between opening the menu and the pick's letter; Size
  // is the block size the sender then uses. Here the commands are reached through the menus and
  // the main loop, not by a direct call.
  struct Case {
    pc::BiosKey Pick;
    int Downs;
    size_t Size;
  };
  for (const Case& c : {Case{{'X', 0x2D}, 0, 1024}, Case{{'X', 0x2D}, 1, 128}}) {
    const std::vector<Bytes> blocks = Blocks(2, c.Size);
    XmodemSenderPeer peer(Wire(2), blocks);
    pc::PushKey({0, 0x20});  // Alt-D
    for (int i = 0; i < c.Downs; ++i) pc::PushKey({0, 0x50});
    pc::PushKey(c.Pick);
    Type("PICK.BIN");
    ExpectMessage("Received PICK.BIN, " + std::to_string(2 * c.Size) + " bytes");
    RunLoopUntil([&] { return peer.Finished() && pc::KeysWaiting() == 0; }, 5000000);
    EXPECT_EQ(FileBytes("PICK.BIN"), Joined(blocks)) << c.Size;
    Wire(2).TakeSent();
  }
}

TEST_F(TransfersTest, ProgressWindowLabelsAndNumbers) {
  OpenProgressWindow();
  // Row gives a string counted from 0 while screen columns count from 1, so index 25 is column 26,
  // the one whose colours are checked below.
  EXPECT_EQ(Row(9).substr(25, 9), "FileName:");
  EXPECT_EQ(Row(11).substr(27, 7), "Blocks:");
  EXPECT_EQ(Row(12).substr(27, 7), "Errors:");
  EXPECT_EQ(Row(13).substr(21, 13), "Total Errors:");
  EXPECT_EQ(AttrAt(26, 9), pc::Attribute(0, 2));
  // The arguments are port, block, errors on the current block and errors in total. Block 1 is
  // shown as 2.
  ShowProgress(2, 1, 50, 123);
  EXPECT_EQ(Row(11).substr(35, 2), "2 ") << "Blocks shows the block number plus one";
  // Shorter numbers over longer ones: 5 over 50 and 7 over 123. The field has to be blanked to its
  // full width, but not beyond index 53, as the frame's line (0xB3) stands in column 55.
  ShowProgress(2, 1, 5, 7);
  EXPECT_EQ(Row(12).substr(35, 3), "5  ") << "no digit of 50 stays";
  EXPECT_EQ(Row(13).substr(35, 4), "7   ");
  EXPECT_EQ(Row(12)[53], ' ');
  EXPECT_EQ(pc::Visible().At(55, 12).Char, 0xB3) << "the frame is untouched";
  WinClose();
}

TEST_F(TransfersTest, LongFileNameShowsItsEndInsideTheWindow) {
  OpenProgressWindow();
  ShowFileName(2, "a/very/long/directory/name/of/the/file.bin");
  // The field is 19 characters wide: three dots and the last 16 characters of the name. The short
  // name after it needs ten blanks behind its nine letters to wipe the longer one.
  EXPECT_EQ(Row(9).substr(35, 19), ".../of/the/file.bin");
  EXPECT_EQ(pc::Visible().At(55, 9).Char, 0xB3);
  ShowFileName(2, "SHORT.TXT");
  EXPECT_EQ(Row(9).substr(35, 19), "SHORT.TXT          ");
  WinClose();
}

TEST_F(TransfersTest, CursorComesBackNormalWhereItWas) {
  pc::Visible().Cursor.Top = 0x20;  // hidden before the command
  const uint8_t x = pc::Visible().Cursor.X, y = pc::Visible().Cursor.Y;
  XmodemSenderPeer peer(Wire(2), Blocks(1, 128));
  Type("C.BIN");
  ExpectMessage("Received C.BIN, 128 bytes");
  DownloadXmodem();
  EXPECT_EQ(pc::Visible().Cursor.X, x);
  EXPECT_EQ(pc::Visible().Cursor.Y, y);
  EXPECT_EQ(pc::Visible().Cursor.Top, 6);
  EXPECT_EQ(pc::Visible().Cursor.Bottom, 7);
}

}  // namespace

namespace {

TEST_F(TransfersTest, ProgramEndDuringADownloadLeavesNoPartialFile) {
  XmodemSenderPeer peer(Wire(2), Blocks(100, 128));
  // An end signal is turned into Halt by a pump at a boundary, as here.
  struct EndSignal final : pc::BoundaryPump {
    // A local struct cannot use the test's local variables, so the peer is handed in through this
    // pointer, set before the pump is added.
    XmodemSenderPeer* Peer;
    bool Pump() override {
      // At 70 ACKs the first 64 blocks are on disk and six are still in the buffer, so there is a
      // partial file to clean up.
      if (Peer->Acks() == 70) Halt(0);
      return false;
    }
  } signal;
  signal.Peer = &peer;
  M().AddPump(&signal);
  Type("HALF.BIN");
  EXPECT_THROW(DownloadXmodem(), testsupport::ProgramEnded);
  // The pump was registered by address and lives on this stack frame, so it has to be removed
  // before the test returns.
  M().RemovePump(&signal);
  EXPECT_FALSE(Exists("HALF.BIN")) << "the exit chain deleted the half-written file";
}

TEST_F(TransfersTest, CompletedDownloadIsNotDeletedAtAProgramEndLater) {
  XmodemSenderPeer peer(Wire(2), Blocks(2, 128));
  Type("KEEP.BIN");
  ExpectMessage("Received KEEP.BIN, 256 bytes");
  DownloadXmodem();
  // The exit chain deletes an unfinished download; once the download is complete it must no longer
  // hold on to that name.
  EXPECT_THROW(Halt(0), testsupport::ProgramEnded);
  EXPECT_TRUE(Exists("KEEP.BIN"));
}

}  // namespace

namespace {

// A download into a name that exists, itself or through a symlink: until
// the download is complete the file, the link and the file it points to
// stay exactly as they were, whatever ends the download.
struct KeptCase {
  // Given is the name typed at the prompt, the file's or the link's. Spoil sets up the peer before
  // the command starts, so that the transfer fails in the way the case is about.
  const char* Name;
  const char* Given;
  std::function<void(XmodemSenderPeer&)> Spoil;
  bool EndsTheProgram = false;
  friend std::ostream& operator<<(std::ostream& os, const KeptCase& c) { return os << c.Name; }
};

class DownloadKeepsTheOldFile : public TransfersTest,
                                public ::testing::WithParamInterface<KeptCase> {};

TEST_P(DownloadKeepsTheOldFile, UntilItIsComplete) {
  const KeptCase& c = GetParam();
  WriteHostFile("OLD.BIN", "old content");
  std::filesystem::create_symlink("OLD.BIN", "LINK.BIN");
  // The listing includes hidden entries, so a staged file left behind makes the comparison at the
  // end fail just as a changed file or link does.
  const std::vector<std::string> before = Listing();
  XmodemSenderPeer peer(Wire(2), Blocks(100, 128));
  c.Spoil(peer);
  struct EndSignal final : pc::BoundaryPump {
    XmodemSenderPeer* Peer = nullptr;
    bool Pump() override {
      // The pump is added in every case but stays idle while Peer is null, which it is unless the
      // case ends the program.
      if (Peer != nullptr && Peer->Acks() == 70) Halt(0);
      return false;
    }
  } signal;
  if (c.EndsTheProgram) signal.Peer = &peer;
  M().AddPump(&signal);
  Type(c.Given);
  if (c.EndsTheProgram) {
    EXPECT_THROW(DownloadXmodem(), testsupport::ProgramEnded);
  } else {
    // Only the start of the message is checked, since the reason after it differs from case to
    // case.
    ExpectMessage(std::string(c.Given) + " not received: ");
    DownloadXmodem();
  }
  M().RemovePump(&signal);
  EXPECT_EQ(Listing(), before);
}

// The cancels at block 70 and the ESC at 66 come after the first buffer has been written, when an
// overwrite in place would already have destroyed the old content. The last argument turns Name
// into the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ends, DownloadKeepsTheOldFile,
    ::testing::Values(
        KeptCase{"SenderCancels", "OLD.BIN", [](XmodemSenderPeer& p) { p.CancelAtBlock = 70; }},
        KeptCase{"SenderCancelsThroughALink", "LINK.BIN",
                 [](XmodemSenderPeer& p) { p.CancelAtBlock = 70; }},
        KeptCase{"TooManyErrors", "LINK.BIN", [](XmodemSenderPeer& p) { p.CorruptAll = true; }},
        KeptCase{"Esc", "OLD.BIN",
                 [](XmodemSenderPeer& p) {
                   p.OnAck = [](int block) {
                     if (block == 66) pc::PushKey(EscKey);
                   };
                 }},
        KeptCase{"ProgramEnds", "LINK.BIN", [](XmodemSenderPeer&) {}, true}),
    [](const auto& p) { return std::string(p.param.Name); });

// A complete download: the name given then reads exactly the data received;
// through a link that is the file it points to, and the link stays.
TEST_F(TransfersTest, CompleteDownloadReplacesTheContentOfTheNameGiven) {
  for (const char* given : {"OLD.BIN", "LINK.BIN"}) {
    SCOPED_TRACE(given);
    // Removes the link itself and not its target. In the first round there is none, which remove
    // reports by its result without throwing.
    std::filesystem::remove("LINK.BIN");
    // The old content is much longer than the 384 bytes received, so any tail of it left behind
    // would show.
    WriteHostFile("OLD.BIN", std::string(20000, 'o'));
    std::filesystem::create_symlink("OLD.BIN", "LINK.BIN");
    const std::vector<Bytes> blocks = Blocks(3, 128);
    XmodemSenderPeer peer(Wire(2), blocks);
    Type(given);
    ExpectMessage(std::string("Received ") + given + ", 384 bytes");
    DownloadXmodem();
    EXPECT_TRUE(peer.Finished());
    EXPECT_EQ(FileBytes("OLD.BIN"), Joined(blocks));
    EXPECT_EQ(std::filesystem::read_symlink("LINK.BIN"), "OLD.BIN");
    const std::string linked = " -> OLD.BIN";
    const Bytes all = Joined(blocks);
    const std::string data(all.begin(), all.end());
    // The whole folder is compared: the link is still a link, the file holds the new data, and no
    // staged file remains.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"LINK.BIN" + linked, "OLD.BIN = " + data}));
    Wire(2).TakeSent();
  }
}

// Anything but a regular file of the name is refused at once, as a missing
// file is, and left alone: a FIFO would otherwise hold the command.
TEST_F(TransfersTest, AFifoIsNeitherReceivedIntoNorSent) {
  ASSERT_EQ(mkfifo("FIFO", 0644), 0);
  {
    XmodemSenderPeer peer(Wire(2), Blocks(3, 128));
    Type("FIFO");
    ExpectMessage("Cannot create FIFO: File not found");
    DownloadXmodem();
    // Taking the bytes also clears the record, so the check after the upload below sees that
    // command's bytes alone.
    EXPECT_EQ(Wire(2).TakeSent(), Bytes({CAN, CAN, CAN})) << "cancelled at the first prompt";
  }
  {
    XmodemReceiverPeer peer(Wire(2), *clock_);
    Type("FIFO");
    ExpectMessage("Cannot open FIFO: File not found");
    UploadXmodem();
    EXPECT_TRUE(Wire(2).Sent().empty());
  }
  struct stat st {};
  // lstat reads the entry's type without opening it; opening a FIFO could wait for a partner at
  // the other end.
  ASSERT_EQ(lstat("FIFO", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
