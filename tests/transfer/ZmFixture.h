#pragma once
// The machine for the Zmodem tests: the Ymodem batch machine (COM1 on a
// scripted peer, virtual clock, a scratch directory, the heap checked),
// with the Zmodem report hook recording, and the frames a far end sends,
// built as a sender builds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/transfer/YmFixture.h"
#include "transfer/private/ZmFrame.h"
#include "transfer/Zmodem.h"

namespace zmtest {

using testsupport::Bytes;
using xmtest::Port;

inline Bytes Hex(const zm::Header& h) {
  uint8_t out[zm::HexHeaderMost];
  return Bytes(out, out + zm::BuildHexHeader(h, out));
}
inline Bytes Bin(const zm::Header& h, bool crc32 = true) {
  uint8_t out[zm::BinHeaderMost];
  return Bytes(out, out + zm::BuildBinHeader(h, crc32, {}, out));
}
inline Bytes Sub(const Bytes& data, uint8_t end, bool crc32 = true) {
  std::vector<uint8_t> out(zm::SubpacketFrameMost + 1);
  out.resize(zm::BuildSubpacket(data.data(), data.size(), end, crc32, {}, out.data()));
  return out;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What our receiver puts on the line, frame by frame.
inline Bytes Rinit() { return Hex(zm::FlagsHeader(zm::ZRINIT, zm::CANFDX | zm::CANOVIO | zm::CANFC32)); }
inline Bytes Rpos(uint32_t at) { return Hex(zm::PositionHeader(zm::ZRPOS, at)); }
inline Bytes Skip() { return Hex(zm::PositionHeader(zm::ZSKIP, 0)); }
inline Bytes Fin() { return Hex(zm::PositionHeader(zm::ZFIN, 0)); }
inline Bytes CancelString() { return Bytes(zm::CancelString.begin(), zm::CancelString.end()); }

// A sender's ZFILE with its subpacket.
inline Bytes FileFrame(const std::string& info) {
  return Cat({Bin(zm::FlagsHeader(zm::ZFILE, zm::ZCBIN)), Sub(Text(info), zm::ZCRCW)});
}
inline Bytes FileFrame(const std::string& name, size_t size) {
  return FileFrame(name + '\0' + std::to_string(size) + " 0 100644 0 1 " + std::to_string(size) +
                   '\0');
}
// ZDATA from `at` with the content's bytes in subpackets of `piece`, the
// last ZCRCE, then ZEOF at the end.
inline Bytes DataFrames(const std::string& content, uint32_t at = 0, size_t piece = 1024) {
  Bytes out = Bin(zm::PositionHeader(zm::ZDATA, at));
  for (size_t k = at; k < content.size(); k += piece) {
    const std::string part = content.substr(k, piece);
    const bool last = k + piece >= content.size();
    const Bytes sub = Sub(Text(part), last ? zm::ZCRCE : zm::ZCRCG);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  const Bytes eof = Bin(zm::PositionHeader(zm::ZEOF, static_cast<uint32_t>(content.size())));
  out.insert(out.end(), eof.begin(), eof.end());
  return out;
}
inline Bytes SenderFin() { return Hex(zm::PositionHeader(zm::ZFIN, 0)); }

inline std::vector<YmFileReport>& Reports() {
  static std::vector<YmFileReport> reports;
  return reports;
}
inline void RecordReport(uint16_t, const YmFileReport& r) { Reports().push_back(r); }

class ZmTest : public ymtest::YmTest {
 protected:
  void SetUp() override {
    YmTest::SetUp();
    Reports().clear();
    ZmSetReportHook(Port, RecordReport);
  }
  void TearDown() override {
    ZmSetReportHook(Port, nullptr);
    YmTest::TearDown();
  }
};

}  // namespace zmtest
