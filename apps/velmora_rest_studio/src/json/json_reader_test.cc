#include "json/json_reader.h"

#include <velmora/text/unicode_text.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace velmora::json {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(JsonReader, NumbersBeyondTheDoubleRangeAreRead) {
  struct Case {
    std::string text;
    nlohmann::json expected;
  };
  const Case cases[] = {
      {"1e400", infinity},
      {"-1e400", -infinity},
      {"[1e400,2,-1.5E+999,3.0]", nlohmann::json::array({infinity, 2, -infinity, 3.0})},
      {R"({"a":"1e400","b":1e400,"c":[1,-2,{"d":9e308}]})",
       nlohmann::json{
           {"a", "1e400"}, {"b", infinity}, {"c", nlohmann::json::array({1, -2, {{"d", infinity}}})}}},
      {"[10e-400, 123456789012345678901234567890, 1e308]",
       nlohmann::json::array({0.0, 123456789012345678901234567890.0, 1e308})},
  };
  for (const auto& c : cases) {
    auto document = read_document(c.text);
    ASSERT_TRUE(document) << c.text << ": " << document.error();
    EXPECT_EQ(*document, c.expected) << c.text;
  }
}

TEST(JsonReader, FaultsAfterAnOverflowingNumberKeepTheirPlace) {
  struct Case {
    std::string text;
    std::string place;
  };
  const Case cases[] = {
      {"[1e400,\n ?]", "line 2, column 2"},
      {"{\"a\":-1e400} x", "line 1, column 14"},
      {"[-1e400 x]", "last read: '-1e400 x'"},
      {std::string("[1e400]\0", 8), "line 1, column 8"},
  };
  for (const auto& c : cases) {
    auto document = read_document(c.text);
    ASSERT_FALSE(document) << c.text;
    EXPECT_NE(document.error().find(c.place), std::string::npos) << document.error();
  }
}

TEST(JsonReader, FaultTextsEndOnCharacterBoundaries) {
  const std::string texts[] = {"t\xc3\xa9", "nu\xe2\x82\xac", "[fa\xf0\x9f\x98\x80]", "\xc3\xa9", "tr\xc3"};
  for (const auto& text : texts) {
    auto document = read_document(text);
    ASSERT_FALSE(document) << text;
    EXPECT_TRUE(velmora::text::is_valid_utf8(document.error())) << document.error();
  }
  auto document = read_document("t\xc3\xa9");
  ASSERT_FALSE(document);
  EXPECT_NE(document.error().find("last read: 't'"), std::string::npos) << document.error();
}

// Strings must be UTF-8: a document holding anything else is refused (callers that take any bytes, like
// the dashboard, replace them before reading), and the fault text, which quotes those bytes, is UTF-8 too.
TEST(JsonReader, InvalidUtf8InStringsIsRefusedWithAValidText) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"{\"total_\xc8\xc8\xc8"
       "endpoints\":0}",
       "last read: '\"total_\xEF\xBF\xBD'"},
      {"[\"ht\x8c\x89://\"]", "last read: '\"ht\xEF\xBF\xBD'"},
      {"\"caf\xe9\"", "last read: '\"caf\xEF\xBF\xBD\"'"},
      {"{\"x\":\"\xc0\xaf\"}", "column 7"},
      {"\"\xed\xa0\x80\"", "column 3"},  // an encoded surrogate
  };
  constexpr std::string_view none[] = {"a"};
  for (const auto& c : cases) {
    for (const auto& document : {read_document(c.text), read_document(c.text, {none, false, false})}) {
      ASSERT_FALSE(document) << c.text;
      EXPECT_TRUE(velmora::text::is_valid_utf8(document.error())) << document.error();
      EXPECT_NE(document.error().find(c.shown), std::string::npos) << document.error();
    }
  }
}

TEST(JsonReader, KeptMembersOnly) {
  constexpr std::string_view names[] = {"a", "b"};
  const KeptMembers top_level{names, true, true};
  auto document =
      read_document(R"({"a":{"x":1},"x":{"y":1e400,"a":2},"b":[2,{"a":3,"z":4}],"x":3})", top_level);
  ASSERT_TRUE(document) << document.error();
  EXPECT_EQ(*document, nlohmann::json::parse(R"({"a":{"x":1},"b":[2,{"a":3,"z":4}]})"));
  EXPECT_FALSE(read_document(R"({"a":1,"a":1})", top_level));
  EXPECT_TRUE(read_document(R"({"x":1,"x":1})", top_level)) << "members dropped may come twice";
  EXPECT_TRUE(read_document(R"([{"a":1,"a":2}])", top_level)) << "only the top level counts";

  const KeptMembers everywhere{names, false, false};
  document = read_document(R"({"a":{"x":1,"b":[{"a":1,"c":2}]},"x":{"a":2},"b":7,"b":8})", everywhere);
  ASSERT_TRUE(document) << document.error();
  EXPECT_EQ(*document, nlohmann::json::parse(R"({"a":{"b":[{"a":1}]},"b":8})"));
  // Dropped members are still read by every rule.
  for (const std::string& text :
       {std::string(R"({"x":[1,}])"), std::string(R"({"x":"\ud800"})"), R"({"x":)" + std::string(200, '[')})
    EXPECT_FALSE(read_document(text, everywhere)) << text;
}

}  // namespace
}  // namespace velmora::json
