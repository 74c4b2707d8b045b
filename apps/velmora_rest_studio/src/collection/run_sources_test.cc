/*
 * Checks the readers of variable sources and the status check against small literal inputs, mostly
 * through tables of cases run in a loop. Accepted sources are compared with the whole expected
 * result. Refused inputs are checked for having no value, and unclosed CSV quotes for the exact
 * message as well.
 */
#include "collection/run_sources.h"
#include "collection/status_check.h"

#include <gtest/gtest.h>

namespace velmora::collection {
namespace {

TEST(RunSources, Environment) {
  // Entry c is disabled and the last one has no key, so both drop out; b counts as enabled without
  // the flag, and the number 7 comes back as text.
  auto values = read_environment(R"({"name":"E","values":[
      {"key":"a","value":"1","enabled":true},
      {"key":"b","value":"2"},
      {"key":"c","value":"3","enabled":false},
      {"key":"n","value":7},
      {"value":"no key"}]})");
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(*values, (VariableList{{"a", "1"}, {"b", "2"}, {"n", "7"}}));
  EXPECT_FALSE(read_environment("{}").has_value());
  EXPECT_FALSE(read_environment("{").has_value());
}

TEST(RunSources, IterationData) {
  const struct {
    const char* label;
    std::string text;
    std::vector<VariableMap> rows;
  } cases[] = {
      {"csv", "id,name\n1,Ann\n2,Bob\n", {{{"id", "1"}, {"name", "Ann"}}, {{"id", "2"}, {"name", "Bob"}}}},
      {"csv with BOM, CR LF and no final line end",
       "\xEF\xBB\xBFid,name\r\n1,Ann\r\n2,Bob",
       {{{"id", "1"}, {"name", "Ann"}}, {{"id", "2"}, {"name", "Bob"}}}},
      {"csv quoted fields",
       "a,b\n\"x, y\",\"say \"\"hi\"\"\"\n\"two\nlines\",\n",
       {{{"a", "x, y"}, {"b", "say \"hi\""}}, {{"a", "two\nlines"}, {"b", ""}}}},
      {"csv short row and blank line", "a,b\n1\n\n2,3\n", {{{"a", "1"}}, {{"a", "2"}, {"b", "3"}}}},
      {"csv header only", "a,b\n", {}},
      {"csv quotes inside unquoted fields are kept",
       "a,b\n5\" disk,it's \"x\"\n\"q\"z,2\n",
       {{{"a", "5\" disk"}, {"b", "it's \"x\""}}, {{"a", "qz"}, {"b", "2"}}}},
      {"csv header names are trimmed", " id ,\tname\n1, Ann \n", {{{"id", "1"}, {"name", " Ann "}}}},
      {"json",
       R"([{"id":1,"name":"Ann","ok":true},{"id":"2"}])",
       {{{"id", "1"}, {"name", "Ann"}, {"ok", "true"}}, {{"id", "2"}}}},
      {"json with BOM and white space", "\xEF\xBB\xBF  [ ]", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto rows = read_iteration_data(c.text);
    // ASSERT rather than EXPECT, because the next line dereferences the result and must not run on
    // an error.
    ASSERT_TRUE(rows.has_value()) << rows.error();
    EXPECT_EQ(*rows, c.rows);
  }
  // Each is refused for its own reason: no header row, a row that is not an object, broken JSON,
  // and a top-level object, which its brace sends to the JSON path.
  for (std::string bad : {"", "[1]", "[{}", "{\"a\":1}"})
    EXPECT_FALSE(read_iteration_data(bad).has_value()) << bad;
  // A quoted field left open would swallow the rest of the file: it is refused, naming its line.
  const std::pair<std::string, std::string> unterminated[] = {
      {"a,b\n1,\"open\n2,3\n", "the quoted field opened on line 2 is never closed"},
      {"a\r\n1\r\n\"x\"\"\r\n", "the quoted field opened on line 3 is never closed"},
      {"\"a", "the quoted field opened on line 1 is never closed"},
  };
  // In the second case the doubled quote is a literal one, so the field stays open; its line
  // number also shows that each CR LF before it counts once.
  for (const auto& [text, error] : unterminated) {
    auto rows = read_iteration_data(text);
    ASSERT_FALSE(rows.has_value()) << text;
    EXPECT_EQ(rows.error(), error);
  }
}

TEST(RunSources, VariableAssignment) {
  EXPECT_EQ(read_variable_assignment("base=http://h/?a=b").value(), (KeyValue{"base", "http://h/?a=b"}));
  EXPECT_EQ(read_variable_assignment("empty=").value(), (KeyValue{"empty", ""}));
  EXPECT_FALSE(read_variable_assignment("=x").has_value());
  EXPECT_FALSE(read_variable_assignment("novalue").has_value());
}

TEST(RunSources, StatusCheck) {
  const struct {
    std::string text;  // empty: the default check
    std::vector<std::uint16_t> pass, fail;
  } cases[] = {
      {"", {100, 200, 302, 399}, {400, 404, 500}},
      {"2xx", {200, 201, 299}, {199, 300, 404}},
      {"200, 201", {200, 201}, {202, 204}},
      {"2xx,404", {204, 404}, {400, 500}},
      {"5XX", {500, 599}, {499}},
  };
  for (const auto& c : cases) {
    StatusCheck check;
    // An empty text keeps the default-built check, since read_status_check refuses an empty
    // string, as the last loop asserts.
    if (!c.text.empty()) check = read_status_check(c.text).value();
    for (auto status : c.pass) EXPECT_TRUE(check.passes(status)) << c.text << " " << status;
    for (auto status : c.fail) EXPECT_FALSE(check.passes(status)) << c.text << " " << status;
  }
  // These pin the edges: a trailing comma, too few characters and the 600 range are all refused.
  for (std::string bad : {"", "2x", "600", "20", "2xx,", "abc", "6xx"})
    EXPECT_FALSE(read_status_check(bad).has_value()) << bad;
}

}  // namespace
}  // namespace velmora::collection
