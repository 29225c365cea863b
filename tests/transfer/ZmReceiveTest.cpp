// The Zmodem receiver against scripted senders: what it stores and under
// which names, what it answers on the line (ZRINIT, ZRPOS, ZSKIP, the
// cancel), the reports, and the ends of hostile senders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/FileSizeLimit.h"
#include "tests/transfer/ZmFixture.h"

namespace {

using namespace zmtest;
using xmtest::SameBytes;

// The i / 7 term keeps the pattern from repeating every 256 bytes. Without it, bytes 1024 apart
// would be equal, and a subpacket stored at its neighbour's place would go unnoticed; with it they
// differ by 146 or 147.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

bool EndsWithCancel(const Bytes& line) {
  const Bytes cancel = CancelString();
  // The length is tested first, since stepping back from the end of a shorter line would leave the
  // vector.
  return line.size() >= cancel.size() && std::equal(cancel.begin(), cancel.end(), line.end() - static_cast<long>(cancel.size()));
}

class ZmReceiveTest : public ZmTest {
 protected:
  // The staged files of a reception are gone after it.
  void ExpectNothingStaged() {
    for (const std::string& e : Entries()) EXPECT_EQ(e.find(".zuvuve-"), std::string::npos) << e;
  }
};

// Each After step names the length of the answer it waits for, counted from the step before and
// not from the start. So the script runs in lockstep: ZRINIT brings the ZFILE, ZRPOS the data, the
// second ZRINIT the ZFIN, and our ZFIN the closing OO.
TEST_F(ZmReceiveTest, StoresAStreamedFileAndEndsOnZfin) {
  const std::string content = Pattern(3000);
  Peer().After(Rinit().size(), FileFrame("data.bin", content.size()));
  Peer().After(Rpos(0).size(), DataFrames(content));
  Peer().After(Rinit().size(), SenderFin());
  Peer().After(Fin().size(), Text("OO"));
  EXPECT_TRUE(ZmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("data.bin"), content);
  EXPECT_TRUE(SameBytes(OnLine(), Cat({Rinit(), Rpos(0), Rinit(), Fin()})));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Received);
  EXPECT_EQ(Reports()[0].Moved, 3000);
  EXPECT_EQ(ymtest::HookedNames(), std::vector<std::string>{"data.bin"});
  EXPECT_EQ(Entries(), std::vector<std::string>{"data.bin"});
}

TEST_F(ZmReceiveTest, TakesCrc16FramesAndHexHeadersToo) {
  const std::string content = Pattern(700);
  // The NUL is added as a one-character std::string because a C literal would end at it. The size
  // is the last thing in this subpacket, with no NUL after it.
  const Bytes file = Cat({Hex(zm::FlagsHeader(zm::ZFILE, zm::ZCBIN)),
                          Sub(Text("h.txt" + std::string(1, '\0') + "700"), zm::ZCRCW, false)});
  const Bytes data = Cat({Bin(zm::PositionHeader(zm::ZDATA, 0), false),
                          Sub(Text(content), zm::ZCRCW, false), Hex(zm::PositionHeader(zm::ZEOF, 700))});
  Peer().After(Rinit().size(), file);
  Peer().After(Rpos(0).size(), data);
  // Data and ZEOF go out in one step, so the receiver answers twice before the sender speaks
  // again: ZACK for the ZCRCW, then ZRINIT for the ZEOF. Waiting for one of them alone would send
  // the ZFIN too early.
  Peer().After(Hex(zm::PositionHeader(zm::ZACK, 700)).size() + Rinit().size(), SenderFin());
  EXPECT_TRUE(ZmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("h.txt"), content);
  // ZCRCW is answered with ZACK at the position reached.
  EXPECT_TRUE(SameBytes(OnLine(), Cat({Rinit(), Rpos(0), Hex(zm::PositionHeader(zm::ZACK, 700)),
                                       Rinit(), Fin()})));
}

TEST_F(ZmReceiveTest, DamagedSubpacketIsAskedForAgainFromItsPosition) {
  const std::string content = Pattern(3000);
  Bytes damaged = DataFrames(content);
  // The offset counts bytes on the line, where escapes, end letter and check make the first
  // subpacket somewhat longer than its 1024 data bytes. 1500 still falls well inside the second,
  // so the first stays good and the receiver must ask for 1024.
  damaged[Bin(zm::PositionHeader(zm::ZDATA, 0)).size() + 1500] ^= 0x01;  // in the second subpacket
  Peer().After(Rinit().size(), FileFrame("d.bin", content.size()));
  Peer().After(Rpos(0).size(), damaged);
  Peer().After(Rpos(1024).size(), DataFrames(content, 1024));
  Peer().After(Rinit().size(), SenderFin());
  EXPECT_TRUE(ZmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("d.bin"), content);
  EXPECT_TRUE(SameBytes(OnLine(), Cat({Rinit(), Rpos(0), Rpos(1024), Rinit(), Fin()})));
  EXPECT_GE(Chan().Errors, 1);
}

TEST_F(ZmReceiveTest, ASenderThatWentBackTooFarIsTakenWithoutAnotherZrpos) {
  const std::string content = Pattern(3000);
  Bytes damaged = DataFrames(content);
  damaged[Bin(zm::PositionHeader(zm::ZDATA, 0)).size() + 2500] ^= 0x01;  // in the third
  Peer().After(Rinit().size(), FileFrame("b.bin", content.size()));
  Peer().After(Rpos(0).size(), damaged);
  // Bytes 1024 to 2047 arrive a second time. The receiver has to pass over them and store from
  // 2048 on; appending them would spoil the content, and asking again would add a ZRPOS to the
  // line.
  Peer().After(Rpos(2048).size(), DataFrames(content, 1024));  // from before 2048
  Peer().After(Rinit().size(), SenderFin());
  EXPECT_TRUE(ZmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("b.bin"), content);
  EXPECT_TRUE(SameBytes(OnLine(), Cat({Rinit(), Rpos(0), Rpos(2048), Rinit(), Fin()})));
}

// The machine held up (the host busy elsewhere) for longer than the wait,
// while the sender's next bytes came: they are taken when it goes on, not
// answered with a ZRPOS they had already made needless. The clock jumps
// ahead just as the bytes reach the line.
TEST_F(ZmReceiveTest, BytesThatCameWhileTheMachineWasHeldUpAreTaken) {
  const std::string content = Pattern(3000);
  const Bytes data = DataFrames(content);
  struct Case {
    const char* where;
    size_t split;    // bytes of the data frames before the hold-up
    int64_t heldMs;  // how far the clock jumps
  };
  // A split of 0 sends nothing before the clock jumps, so the receiver is still waiting for a
  // header. There the jump is 11 seconds, more than the ten or so after which a silent line gets a
  // new prompt.
  const Case cases[] = {
      {"inside a subpacket", Bin(zm::PositionHeader(zm::ZDATA, 0)).size() + 1500, 5000},
      {"before the ZDATA header", 0, 11000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // The framework has already called SetUp, and will call TearDown after the last row, so each
    // row first closes the machine it finds and then opens a new one. This order keeps the calls
    // paired.
    TearDown();
    SetUp();
    Peer().After(Rinit().size(), FileFrame("late.bin", content.size()));
    Peer().After(Rpos(0).size(), Bytes(data.begin(), data.begin() + static_cast<long>(c.split)));
    // The count of 0 waits for no answer, since the receiver has nothing to say between the two
    // halves. The clock jump runs as part of the step that delivers the rest.
    Peer().After(0, [&] { Clock().Advance(c.heldMs); },
                 Bytes(data.begin() + static_cast<long>(c.split), data.end()), 1000);
    Peer().After(Rinit().size(), SenderFin());
    EXPECT_TRUE(ZmReceiveFiles(Port));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 3000 binary bytes.
    EXPECT_TRUE(ReadHostFile("late.bin") == content);
    EXPECT_TRUE(SameBytes(OnLine(), Cat({Rinit(), Rpos(0), Rinit(), Fin()})));
  }
}

// Senders whose file must not be stored as named: the name reduced, or the
// file skipped, and the batch goes on to its end.
TEST_F(ZmReceiveTest, HostileNamesAreReducedOrSkipped) {
  struct Case {
    std::string Info;  // the ZFILE subpacket
    std::string StoredAs;  // "" for skipped
  };
  // Only the part after the last slash survives, so a/../../b is stored as b, and control bytes
  // become underscores. An overlong name, a size out of range, a bare .. and an empty name have no
  // usable form and are skipped.
  const Case cases[] = {
      {std::string("../x\0" "4", 6), "x"},
      {std::string("/etc/passwd\0" "4", 13), "passwd"},
      {std::string("a/../../b\0" "4", 11), "b"},
      {std::string("esc\x1b]0;t\x07\0" "4", 12), "esc_]0;t_"},
      {std::string(4096, 'n') + std::string("\0" "4", 2), ""},
      {std::string("neg\0" "-4", 6), ""},
      {std::string("huge\0" "99999999999999", 19), ""},
      {std::string("..\0" "4", 4), ""},
      {std::string("\0" "4", 2), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.StoredAs.empty() ? c.Info.substr(0, 12) : c.StoredAs);
    TearDown();
    SetUp();
    const bool stored = !c.StoredAs.empty();
    Peer().After(Rinit().size(), FileFrame(c.Info));
    if (stored) {
      Peer().After(Rpos(0).size(), DataFrames("four"));
      Peer().After(Rinit().size(), SenderFin());
    } else {
      // A skipped file gets ZSKIP alone, with no ZRPOS and no new ZRINIT, so the sender goes on to
      // its ZFIN directly after it.
      Peer().After(Skip().size(), SenderFin());
    }
    // The return value tells how the batch ended, not each file: it is true even when the only
    // file was refused. The file's own fate is in the report.
    EXPECT_TRUE(ZmReceiveFiles(Port));
    EXPECT_EQ(Entries(), stored ? std::vector<std::string>{c.StoredAs} : std::vector<std::string>{});
    if (stored) {
      EXPECT_EQ(ReadHostFile(c.StoredAs), "four");
    }
    EXPECT_TRUE(SameBytes(OnLine(), stored ? Cat({Rinit(), Rpos(0), Rinit(), Fin()})
                                           : Cat({Rinit(), Skip(), Fin()})));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].Result, stored ? YmFileResult::Received : YmFileResult::Refused);
    // Entries lists the scratch directory only, so a file that escaped through ../ has to be
    // looked for one level up.
    EXPECT_FALSE(std::filesystem::exists("../x") || std::filesystem::exists("../b"));
  }
}

// A received file keeps the time of last change its sender gave (octal
// seconds after the size); without one, or with 0, it has the time it was
// written.
TEST_F(ZmReceiveTest, AFileKeepsTheSendersTimeOfLastChange) {
  struct Case {
    const char* what;
    std::string info;  // after the name and its NUL
    int64_t kept;      // the file's time of last change, or 0: about now
  };
  const Case cases[] = {
      {"a time given", "4 13726000001 100644", 1'599'602'689},  // 13726000001 octal
      {"a time of 0", "4 0 100644", 0},
      {"no time", "4", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Peer().After(Rinit().size(), FileFrame(std::string("t.bin") + '\0' + c.info + '\0'));
    Peer().After(Rpos(0).size(), DataFrames("four"));
    Peer().After(Rinit().size(), SenderFin());
    // The file system stamps files from the host's clock, not the test's virtual one, so the
    // reference is real time taken before the reception. The second of slack below allows for
    // coarse file times.
    const int64_t start = static_cast<int64_t>(std::time(nullptr));
    EXPECT_TRUE(ZmReceiveFiles(Port));
    EXPECT_EQ(ReadHostFile("t.bin"), "four");
    struct stat st {};
    ASSERT_EQ(stat("t.bin", &st), 0);
    if (c.kept != 0) {
      EXPECT_EQ(st.st_mtime, c.kept);
    } else {
      EXPECT_GE(st.st_mtime, start - 1);
    }
  }
}

TEST_F(ZmReceiveTest, TakenNamesGetDollarsAndNothingIsOverwritten) {
  WriteHostFile("a.txt", "old");
  Peer().After(Rinit().size(), FileFrame("a.txt", 3));
  Peer().After(Rpos(0).size(), DataFrames("new"));
  Peer().After(Rinit().size(), SenderFin());
  EXPECT_TRUE(ZmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("a.txt"), "old");
  // The dollar takes the place of the stem's last character, and with a one-letter stem nothing
  // else is left: a.txt becomes $.txt.
  EXPECT_EQ(ReadHostFile("$.txt"), "new");
}

// The name was free when the file began; whatever another program puts
// there while the data comes stays as it is, and the file fails with that
// cause, its staged copy deleted.
TEST_F(ZmReceiveTest, AnEntryMadeAtTheNameMeanwhileIsNeverReplaced) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::function<void()> check;
  };
  // The symlink row is the subtle one: its target does not exist, so a test that follows links
  // would call the name free. Checking that "gone" was not created shows that the data was not
  // written through the link either.
  const Case cases[] = {
      {"a file", [] { WriteHostFile("a.txt", "other"); },
       [] { EXPECT_EQ(ReadHostFile("a.txt"), "other"); }},
      {"a folder", [] { std::filesystem::create_directory("a.txt"); },
       [] { EXPECT_TRUE(std::filesystem::is_directory("a.txt")); }},
      {"a symlink to nowhere", [] { std::filesystem::create_symlink("gone", "a.txt"); },
       [] {
         EXPECT_TRUE(std::filesystem::is_symlink("a.txt"));
         EXPECT_EQ(std::filesystem::read_symlink("a.txt"), "gone");
         EXPECT_FALSE(std::filesystem::exists("gone"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Peer().After(Rinit().size(), FileFrame("a.txt", 3));
    // The entry is made after the ZRPOS, when the receiver has already found the name free, and
    // before the data. Made any earlier, it would only lead to a dollar name.
    Peer().After(Rpos(0).size(), c.make, DataFrames("new"));
    Peer().After(Rinit().size(), SenderFin());
    // A name taken meanwhile fails its file but not the batch, so the receiver still answers with
    // ZRINIT and returns true.
    EXPECT_TRUE(ZmReceiveFiles(Port));
    c.check();
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.txt"});
    ExpectNothingStaged();
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].Result, YmFileResult::Failed);
    EXPECT_EQ(Reports()[0].Cause, YmFileCause::NameTaken);
  }
}

TEST_F(ZmReceiveTest, DataShortOfTheSizeFailsTheFileAndTheBatchGoesOn) {
  Peer().After(Rinit().size(), FileFrame("short.bin", 100));
  // DataFrames puts ZEOF at 50, which agrees with the bytes sent. No gap is left to ask for again,
  // and only the 100 announced in the ZFILE shows that the file is short.
  Peer().After(Rpos(0).size(), DataFrames(Pattern(50)));
  Peer().After(Rinit().size(), SenderFin());
  EXPECT_TRUE(ZmReceiveFiles(Port));
  EXPECT_EQ(Entries(), std::vector<std::string>{});
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Failed);
  EXPECT_EQ(Reports()[0].Cause, YmFileCause::DataShort);
}

TEST_F(ZmReceiveTest, DataPastTheSizeIsNotStored) {
  const std::string content = Pattern(5000);
  Peer().After(Rinit().size(), FileFrame("grown.log", 4000));
  // ZEOF comes at 5000, the sender's real end, and is accepted although only 4000 were announced.
  // The surplus is dropped and the file still counts, as with a log that grew while it was sent.
  Peer().After(Rpos(0).size(), DataFrames(content));
  Peer().After(Rinit().size(), SenderFin());
  EXPECT_TRUE(ZmReceiveFiles(Port));
  EXPECT_EQ(ReadHostFile("grown.log"), content.substr(0, 4000));
}

TEST_F(ZmReceiveTest, EndlessDataIsCancelledAndNothingStored) {
  // Far more than announced, in one frame that never ends.
  Bytes endless = Bin(zm::PositionHeader(zm::ZDATA, 0));
  const Bytes piece = Sub(Text(Pattern(8192)), zm::ZCRCG);
  // 140 pieces of 8192 make 1146880 bytes against 10 announced, each ending in ZCRCG so that no
  // reply is due and no ZEOF comes. A modest surplus is dropped, as above; one of this size has to
  // end the session, or the receiver would read for ever.
  for (int i = 0; i < 140; ++i) endless.insert(endless.end(), piece.begin(), piece.end());
  Peer().After(Rinit().size(), FileFrame("ten.bin", 10));
  Peer().After(Rpos(0).size(), endless);
  EXPECT_FALSE(ZmReceiveFiles(Port));
  EXPECT_TRUE(EndsWithCancel(OnLine()));
  EXPECT_EQ(Entries(), std::vector<std::string>{});
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Result, YmFileResult::Failed);
}

TEST_F(ZmReceiveTest, ASenderThatNeverGetsAPositionRightIsCancelled) {
  Bytes bad = DataFrames(Pattern(100));
  // The damage is in the first subpacket, so no byte is ever gained and each round asks for
  // position 0 again.
  bad[Bin(zm::PositionHeader(zm::ZDATA, 0)).size() + 10] ^= 0x40;
  Peer().After(Rinit().size(), FileFrame("loop.bin", 100));
  for (int i = 0; i < 60; ++i) Peer().After(Rpos(0).size(), bad);
  EXPECT_FALSE(ZmReceiveFiles(Port));
  EXPECT_EQ(Entries(), std::vector<std::string>{});
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Exchange, XferTooManyErrors);
  EXPECT_TRUE(EndsWithCancel(OnLine()));
  // Fewer than 45 of the 60 bad rounds left means that at least 16 were put up with, so a noisy
  // line is not dropped too soon. The next check sets the other bound: the receiver stopped by its
  // own limit, not because the script ran out.
  EXPECT_LT(Peer().StepsLeft(), 60u - 15u);
  EXPECT_GT(Peer().StepsLeft(), 0u);  // it gave up long before the sender did
}

TEST_F(ZmReceiveTest, FiveCansEndTheReceptionWithNothingStored) {
  Peer().After(Rinit().size(), FileFrame("c.bin", 3000));
  Peer().After(Rpos(0).size(), Cat({Bin(zm::PositionHeader(zm::ZDATA, 0)), Sub(Text(Pattern(1024)), zm::ZCRCG),
                                    Bytes(5, 0x18)}));
  EXPECT_FALSE(ZmReceiveFiles(Port));
  EXPECT_EQ(Entries(), std::vector<std::string>{});
  EXPECT_TRUE(SameBytes(OnLine(), Cat({Rinit(), Rpos(0)})));  // nothing sent back
}

TEST_F(ZmReceiveTest, WithNoSenderItPromptsEveryTenSecondsThenCancels) {
  EXPECT_FALSE(ZmReceiveFiles(Port));
  Bytes want;
  // Eleven prompts go out, and the cancel takes the place of a twelfth.
  for (int i = 0; i < 11; ++i) want = Cat({want, Rinit()});
  want = Cat({want, CancelString()});
  EXPECT_TRUE(SameBytes(OnLine(), want));
  const auto& heard = Peer().Heard();
  const size_t n = Rinit().size();
  for (size_t i = 1; i < 11; ++i) {
    // Heard keeps a time for each byte, so index i * n is the first byte of prompt i and the
    // difference is the pause between two prompts. The range leaves room for a wait somewhat under
    // ten seconds.
    const int64_t gap = heard[i * n].AtMs - heard[(i - 1) * n].AtMs;
    EXPECT_GE(gap, 8000);
    EXPECT_LE(gap, 10100);
  }
}

TEST_F(ZmReceiveTest, AnAbortCancelsAndDeletesThePartialFile) {
  const std::string content = Pattern(3000);
  Peer().After(Rinit().size(), FileFrame("p.bin", content.size()));
  // One good subpacket and then silence: the file is begun but can never be complete, so the abort
  // meets a partial copy that has to be deleted.
  Peer().After(Rpos(0).size(), Cat({Bin(zm::PositionHeader(zm::ZDATA, 0)),
                                    Sub(Text(content.substr(0, 1024)), zm::ZCRCG)}));
  xmtest::AbortCountdown() = 4;
  XferSetAbortHook(Port, xmtest::AbortAtPoll);
  EXPECT_FALSE(ZmReceiveFiles(Port));
  EXPECT_EQ(Entries(), std::vector<std::string>{});
  EXPECT_TRUE(EndsWithCancel(OnLine()));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Exchange, XferAborted);
}

TEST_F(ZmReceiveTest, AFullDiskIsNamedAndNothingIsLeft) {
  // The limit stands in for a full disk: writing fails past 2048 bytes, long before all 9000 are
  // stored. It is set up before the reception and must outlive it.
  testsupport::FileSizeLimit limit(2048);
  const std::string content = Pattern(9000);
  Peer().After(Rinit().size(), FileFrame("big.bin", content.size()));
  Peer().After(Rpos(0).size(), DataFrames(content));
  // A failed write ends the whole reception with false, unlike a short file or a taken name, after
  // which the batch goes on.
  EXPECT_FALSE(ZmReceiveFiles(Port));
  EXPECT_EQ(Entries(), std::vector<std::string>{});
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].Cause, YmFileCause::NotWritten);
}

TEST_F(ZmReceiveTest, RefusesAPortOutsideOneToFour) {
  // 0 and 5 are the nearest values outside the range. The empty line afterwards shows that the
  // port is checked before the first ZRINIT goes out.
  EXPECT_FALSE(ZmReceiveFiles(0));
  EXPECT_FALSE(ZmReceiveFiles(5));
  EXPECT_TRUE(OnLine().empty());
}

}  // namespace
