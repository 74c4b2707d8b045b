#include <velmora/text/unicode_text.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace velmora::text {
namespace {

TEST(UnicodeText, TerminalSafeReplacesEveryControlCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"velmora-studio 1.2.0", "velmora-studio 1.2.0"},
      {"a\x1b[2Jb", "a?[2Jb"},                // an escape sequence
      {"\x1b]0;title\x07", "?]0;title?"},     // a window title, ended by BEL
      {"tab\tline\nend\r", "tab?line?end?"},  // every C0 character
      {"del\x7f", "del?"},                    // DEL
      {"csi\xc2\x9b"
       "2J",
       "csi?2J"},                                  // C1: a one-character CSI
      {"\xc2\x80\xc2\x9f\xc2\xa0", "??\xc2\xa0"},  // the C1 range only; NO-BREAK SPACE stays
      {"caf\xc3\xa9 \xe2\x80\x94", "caf\xc3\xa9 \xe2\x80\x94"},
      {"bad\xff", "bad\xef\xbf\xbd"},  // invalid UTF-8, replaced as by utf8_lossy
      {std::string("nul\0x", 5), "nul?x"},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(terminal_safe(bytes), shown) << bytes;
}

struct Utf16Case {
  std::string utf8;
  std::u16string utf16;
};

TEST(UnicodeText, Utf16BothWays) {
  for (const Utf16Case& c : {Utf16Case{"", u""}, Utf16Case{"plain", u"plain"},
                             Utf16Case{std::string("nul\0inside", 10), std::u16string(u"nul\0inside", 10)},
                             Utf16Case{"h\xC3\xA9 \xF0\x9F\x98\x80", u"h\u00E9 \U0001F600"}}) {
    EXPECT_EQ(to_utf16(c.utf8), c.utf16);
    EXPECT_EQ(from_utf16(c.utf16), c.utf8);
  }
}

TEST(UnicodeText, Utf16ReplacesWhatIsNotText) {
  EXPECT_EQ(to_utf16("a\xFF"
                     "b"),
            u"a\uFFFDb");
  EXPECT_EQ(from_utf16(std::u16string(1, char16_t{0xD800}) + u"x"), "\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace velmora::text
