// Text from outside as it is written to the host terminal.
#include "platform/host/Printable.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// In and Out are std::string so that a case can hold a NUL; such a case has to give the length, as
// a bare literal would end at the NUL.
struct Case {
  const char* Name;
  std::string In;
  std::string Out;
  // gtest prints a failing parameter through this, so the message names the case and leaves the
  // control bytes of In out.
  friend std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.Name; }
};

class PrintableTest : public testing::TestWithParam<Case> {};

TEST_P(PrintableTest, ShowsControlBytesEscaped) {
  EXPECT_EQ(pc::Printable(GetParam().In), GetParam().Out);
}

// Name becomes part of the test's name, so it must be unique and free of spaces. Literals are
// split after \x9b because a hex escape would take the following 2 as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintableTest,
    testing::Values(
        Case{"Plain", "my file.txt", "my file.txt"},
        Case{"TitleAndClear", "\x1b]0;TITLE\a\x1b[2J\x1b[Hinnocent.txt",
             "\\x1b]0;TITLE\\x07\\x1b[2J\\x1b[Hinnocent.txt"},
        Case{"CrBsDel", "a\rb\bc\x7f", "a\\x0db\\x08c\\x7f"},
        Case{"NulAndUnitSeparator", std::string("a\0b\x1f", 4), "a\\x00b\\x1f"},
        Case{"Utf8Stays", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        Case{"Empty", "", ""},
        // 0x9B alone is CSI on an 8-bit terminal; U+009B is the same in UTF-8.
        Case{"RawC1", "a\x9b" "2Jb\x85", "a\\x9b2Jb\\x85"},
        Case{"Utf8C1", "a\xc2\x9b" "2J\xc2\x80", "a\\xc2\\x9b2J\\xc2\\x80"},
        Case{"FirstPrintableAfterC1Stays", "\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},
        Case{"InvalidUtf8", "\xff\xc3(\xe2\x82", "\\xff\\xc3(\\xe2\\x82"},
        Case{"OverlongAndSurrogate", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
        Case{"FourByteStays", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"}),
    [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
