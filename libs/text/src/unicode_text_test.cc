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

}  // namespace
}  // namespace velmora::text
