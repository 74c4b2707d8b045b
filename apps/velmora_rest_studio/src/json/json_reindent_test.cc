#include "json/json_reindent.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::json {
namespace {

std::string plain(TokenKind, std::string_view token) {
  return std::string(token);
}

// The layout is the indented writer's, wherever the writer would keep the tokens as they are.
TEST(JsonReindent, LaysOutAsTheIndentedWriter) {
  const char* documents[] = {
      R"({"a":1,"b":[1,2,{"c":null}],"e":{},"f":[],"g":"x"})",
      " [ true , false ,\n\t null ] ",
      R"({"nested":{"deeper":{"deepest":[[],[{}]]}}})",
      "\"alone\"",
      "42",
  };
  for (const char* text : documents) {
    auto laid_out = reindented(text, plain);
    ASSERT_TRUE(laid_out) << text;
    EXPECT_EQ(*laid_out, nlohmann::ordered_json::parse(text).dump(2)) << text;
  }
}

TEST(JsonReindent, TokensStayAsWritten) {
  auto laid_out =
      reindented(R"({"n":12345678901234567890123,"f":1.50e+3,"s":"caf\u00e9 \"q\"","k\n":-0})", plain);
  ASSERT_TRUE(laid_out);
  EXPECT_EQ(*laid_out,
            "{\n  \"n\": 12345678901234567890123,\n  \"f\": 1.50e+3,\n  \"s\": \"caf\\u00e9 \\\"q\\\"\",\n"
            "  \"k\\n\": -0\n}");
}

TEST(JsonReindent, OnlyWholeDocuments) {
  for (std::string_view text : {"", "{", "{\"a\":1}x", "[1,]", "{'a':1}", "plain text", "\"\xff\""})
    EXPECT_FALSE(reindented(text, plain)) << text;
}

TEST(JsonReindent, EachTokenIsPaintedByItsKind) {
  auto marked = [](TokenKind kind, std::string_view token) {
    const char* names[] = {"K", "S", "N", "L", ""};
    return std::string(names[static_cast<int>(kind)]) + "<" + std::string(token) + ">";
  };
  auto laid_out = reindented(R"({"a":["b",1,true]})", marked);
  ASSERT_TRUE(laid_out);
  EXPECT_EQ(*laid_out, "<{>\n  K<\"a\"><:> <[>\n    S<\"b\"><,>\n    N<1><,>\n    L<true>\n  <]>\n<}>");
}

}  // namespace
}  // namespace velmora::json
