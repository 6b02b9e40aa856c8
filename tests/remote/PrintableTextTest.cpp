/*
 * Checks that PrintableText keeps well-formed UTF-8 as it is, and writes C0 controls, DEL, C1
 * controls and every byte of a malformed sequence as a backslash-x escape with two lowercase hex
 * digits.
 */
#include <gtest/gtest.h>

#include <string>

#include "remote/PrintableText.h"

namespace {

TEST(PrintableTextTest, KeepsValidUtf8AndEscapesControlsAndEveryByteOfNoValidSequence) {
  struct Case {
    const char* name;
    std::string text;
    std::string printed;
  };
  // The C0 row is built with an explicit length of 10 so that its trailing NUL reaches
  // PrintableText. The last row shows that a bad lead byte is escaped on its own, and scanning
  // resumes at the very next byte.
  const Case cases[] = {
      {"ASCII", "/lsystem turnon", "/lsystem turnon"},
      {"two, three and four bytes", "\xc3\xa9 \xe6\x9c\xa8 \xf0\x9f\x8c\xb3", "\xc3\xa9 \xe6\x9c\xa8 \xf0\x9f\x8c\xb3"},
      {"the first and the last code points of each length",
       "\xc2\xa0\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
       "\xc2\xa0\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
      {"C0 controls and DEL", std::string("a\nb\x1b[31m\x7f\0", 10), "a\\x0ab\\x1b[31m\\x7f\\x00"},
      {"C1 controls", "\xc2\x80\xc2\x9b", "\\xc2\\x80\\xc2\\x9b"},
      {"a byte above 0x7f alone, as seen", "/lsystem\xa7", "/lsystem\\xa7"},
      {"continuation bytes without a lead", "\x80\xbf""a", "\\x80\\xbfa"},
      {"a sequence cut short", "\xe6\x9c""a\xc3", "\\xe6\\x9ca\\xc3"},
      {"overlong forms", "\xc0\xaf\xc1\xbf\xe0\x9f\xbf\xf0\x8f\xbf\xbf",
       "\\xc0\\xaf\\xc1\\xbf\\xe0\\x9f\\xbf\\xf0\\x8f\\xbf\\xbf"},
      {"surrogates", "\xed\xa0\x80\xed\xbf\xbf", "\\xed\\xa0\\x80\\xed\\xbf\\xbf"},
      {"above U+10FFFF", "\xf4\x90\x80\x80\xf5\x80\x80\x80\xff",
       "\\xf4\\x90\\x80\\x80\\xf5\\x80\\x80\\x80\\xff"},
      {"a valid sequence after an invalid lead", "\xe6\xe6\x9c\xa8", "\\xe6\xe6\x9c\xa8"},
  };
  for (const Case& c : cases) {
    // Each failure is labelled with the row's name, since the loop alone does not show which row
    // failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrintableText(c.text), c.printed);
  }
}

}  // namespace
