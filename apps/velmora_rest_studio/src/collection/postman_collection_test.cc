/*
 * Tests how a Postman collection becomes a flat list of endpoints and how that list is written as
 * JSON. Most cases send text through compact, which parses and renders in one go, so a single
 * string comparison covers names, order, defaults and escaping. Separate tests cover malformed
 * text with its error position, the nesting limit and both layouts of the renderer. The last two
 * tests run one shared helper over directories that hold collections beside their expected output.
 */
#include "collection/collection.h"
#include "report/records_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::collection {
namespace {

using json::Layout;
using report::render;

// Parses and renders in one step. A parse failure comes back as "error: …", which matches none of
// the expected texts, so the mismatch printed by the caller shows the reason.
std::string compact(std::string_view text) {
  auto collection = parse_postman_collection(text);
  if (!collection) return "error: " + collection.error();
  // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
  // function that returns a string.
  EXPECT_EQ(collection->total_endpoints, collection->endpoints.size());
  return render(*collection, Layout::compact);
}

// What valid JSON gives when it holds no usable name and no requests: the default name and an
// empty list, not an error.
constexpr std::string_view untitled_empty =
    R"({"collection_name":"Untitled Collection","total_endpoints":0,"endpoints":[]})";

// One input and its whole compact rendering. The comparison is exact, so member order, escapes and
// the absence of white space count too.
struct FlattenCase {
  // Printed when the case fails, as the loop over the table adds no other label.
  const char* what;
  std::string_view text;
  std::string_view expected;
};

// The cases pin down the flattening rules. An "item" array makes an element a folder, whose own
// request is then ignored even if the array is empty; any other "item" leaves it a request. A
// "request" member counts by being there, so null still yields an endpoint with defaults. Missing
// or wrongly typed values take the default, while empty strings are kept: method 5 gives "GET",
// method "" stays "". Upper-casing follows Unicode, so "straße" grows to "STRASSE". For duplicate
// keys the later value replaces the earlier one whole, without merging the two "item" arrays.
const FlattenCase flatten_cases[] = {
    {"empty array", "[]", untitled_empty},
    {"empty object", "{}", untitled_empty},
    {"number", "42", untitled_empty},
    {"string", R"("x")", untitled_empty},
    {"null", "null", untitled_empty},
    {"numeric name", R"({"info":{"name":7}})", untitled_empty},
    {"info as string", R"({"info":"My API"})", untitled_empty},
    {"info as array", R"({"info":[{"name":"x"}]})", untitled_empty},
    {"name key is case-sensitive", R"({"info":{"Name":"x"}})", untitled_empty},
    {"empty name kept", R"({"info":{"name":""}})",
     R"({"collection_name":"","total_endpoints":0,"endpoints":[]})"},
    {"name not trimmed", R"({"info":{"name":"  Spaced  "}})",
     R"({"collection_name":"  Spaced  ","total_endpoints":0,"endpoints":[]})"},
    {"item as object", R"({"item":{"request":{"url":"http://a"}}})", untitled_empty},
    {"item as string", R"({"item":"x"})", untitled_empty},
    {"Item key is case-sensitive", R"({"Item":[{"request":{}}]})", untitled_empty},
    {"top-level request ignored", R"({"request":{"url":"http://a"}})", untitled_empty},
    {"non-objects and request-less elements skipped",
     R"({"item":[1,"a",null,true,[{"request":{}}],{"name":"no request"},{"item":null},{"item":{}}]})",
     untitled_empty},
    {"folder contents come first",
     R"({"item":[{"name":"F","item":[{"name":"a","request":{"method":"get","url":"http://a"}},
                                      {"name":"b","request":{"method":"post","url":"http://b"}}]},
                 {"name":"c","request":{"method":"delete","url":"http://c"}}]})",
     R"({"collection_name":"Untitled Collection","total_endpoints":3,"endpoints":[)"
     R"({"name":"a","method":"GET","url":"http://a","description":null},)"
     R"({"name":"b","method":"POST","url":"http://b","description":null},)"
     R"({"name":"c","method":"DELETE","url":"http://c","description":null}]})"},
    {"nested folders depth-first",
     R"({"item":[{"item":[{"item":[{"name":"deep","request":{}}]},{"name":"mid","request":{}}]},
                 {"name":"top","request":{}}]})",
     R"({"collection_name":"Untitled Collection","total_endpoints":3,"endpoints":[)"
     R"({"name":"deep","method":"GET","url":"http://localhost","description":null},)"
     R"({"name":"mid","method":"GET","url":"http://localhost","description":null},)"
     R"({"name":"top","method":"GET","url":"http://localhost","description":null}]})"},
    {"folder with a request yields only its children",
     R"({"item":[{"name":"F","request":{"url":"http://folder"},"item":[{"name":"child","request":{}}]}]})",
     R"({"collection_name":"Untitled Collection","total_endpoints":1,"endpoints":[)"
     R"({"name":"child","method":"GET","url":"http://localhost","description":null}]})"},
    {"empty folder with a request yields nothing", R"({"item":[{"item":[],"request":{}}]})", untitled_empty},
    {"string item with a request is a request",
     R"({"item":[{"name":"r","item":"not a folder","request":{"url":"http://r"}}]})",
     R"({"collection_name":"Untitled Collection","total_endpoints":1,"endpoints":[)"
     R"({"name":"r","method":"GET","url":"http://r","description":null}]})"},
    {"request null, name missing", R"({"item":[{"request":null}]})",
     R"({"collection_name":"Untitled Collection","total_endpoints":1,"endpoints":[)"
     R"({"name":"Unnamed Request","method":"GET","url":"http://localhost","description":null}]})"},
    {"request as bare URL string", R"({"item":[{"name":7,"request":"http://example.com/get"}]})",
     R"({"collection_name":"Untitled Collection","total_endpoints":1,"endpoints":[)"
     R"({"name":"Unnamed Request","method":"GET","url":"http://localhost","description":null}]})"},
    {"methods: lower case, numeric, empty, Unicode, extension",
     R"({"item":[{"name":"","request":{"method":"patch"}},{"request":{"method":5}},{"request":{"method":""}},
                 {"request":{"method":"straße"}},{"request":{"method":"Purge"}}]})",
     R"({"collection_name":"Untitled Collection","total_endpoints":5,"endpoints":[)"
     R"({"name":"","method":"PATCH","url":"http://localhost","description":null},)"
     R"({"name":"Unnamed Request","method":"GET","url":"http://localhost","description":null},)"
     R"({"name":"Unnamed Request","method":"","url":"http://localhost","description":null},)"
     R"({"name":"Unnamed Request","method":"STRASSE","url":"http://localhost","description":null},)"
     R"({"name":"Unnamed Request","method":"PURGE","url":"http://localhost","description":null}]})"},
    {"URL forms",
     R"({"item":[
        {"name":"raw","request":{"url":{"raw":"{{base}}/users/:id?x= 1","host":["h"]}}},
        {"name":"parts only","request":{"url":{"protocol":"https","host":["a","com"],"path":["p"]}}},
        {"name":"raw not a string","request":{"url":{"raw":5}}},
        {"name":"string","request":{"url":"  not a url  "}},
        {"name":"empty raw","request":{"url":{"raw":""}}},
        {"name":"empty string","request":{"url":""}},
        {"name":"url null","request":{"url":null}},
        {"name":"Url key","request":{"Url":"http://x"}}]})",
     R"({"collection_name":"Untitled Collection","total_endpoints":8,"endpoints":[)"
     R"({"name":"raw","method":"GET","url":"{{base}}/users/:id?x= 1","description":null},)"
     R"({"name":"parts only","method":"GET","url":"http://localhost","description":null},)"
     R"({"name":"raw not a string","method":"GET","url":"http://localhost","description":null},)"
     R"({"name":"string","method":"GET","url":"  not a url  ","description":null},)"
     R"({"name":"empty raw","method":"GET","url":"","description":null},)"
     R"({"name":"empty string","method":"GET","url":"","description":null},)"
     R"({"name":"url null","method":"GET","url":"http://localhost","description":null},)"
     R"({"name":"Url key","method":"GET","url":"http://localhost","description":null}]})"},
    {"descriptions",
     R"({"item":[{"name":"item","description":"Says hi","request":{"description":"inner"}},
                 {"name":"request only","request":{"description":"inner"}},
                 {"name":"object","description":{"content":"x","type":"text/plain"},"request":{}},
                 {"name":"empty","description":"","request":{}}]})",
     R"({"collection_name":"Untitled Collection","total_endpoints":4,"endpoints":[)"
     R"({"name":"item","method":"GET","url":"http://localhost","description":"Says hi"},)"
     R"({"name":"request only","method":"GET","url":"http://localhost","description":null},)"
     R"({"name":"object","method":"GET","url":"http://localhost","description":null},)"
     R"({"name":"empty","method":"GET","url":"http://localhost","description":""}]})"},
    {"escapes read and written back, non-ASCII as is",
     R"({"info":{"name":"Caf\u00e9 \ud83d\ude80"},"item":[{"name":"tab\there \"q\"","request":{"url":"http://a/\u00fc\nb\\c"}}]})",
     R"({"collection_name":"Café 🚀","total_endpoints":1,"endpoints":[)"
     R"({"name":"tab\there \"q\"","method":"GET","url":"http://a/ü\nb\\c","description":null}]})"},
    {"later duplicate key wins",
     R"({"info":{"name":"first"},"info":{"name":"second"},
         "item":[{"name":"a","request":{"method":"get","method":"put","url":"http://1","url":"http://2"}}],
         "item":[{"name":"b","name":"c","request":{}}]})",
     R"({"collection_name":"second","total_endpoints":1,"endpoints":[)"
     R"({"name":"c","method":"GET","url":"http://localhost","description":null}]})"},
    {"duplicate replaces an array by a string", R"({"item":[{"request":{}}],"item":"gone"})", untitled_empty},
    {"white space around the document", " \t\r\n{\"info\":{\"name\":\"ws\"}}\n\r\t ",
     R"({"collection_name":"ws","total_endpoints":0,"endpoints":[]})"},
};

TEST(PostmanCollectionFlatten, Table) {
  // EXPECT lets the loop go on, so one run reports each failing case.
  for (const auto& c : flatten_cases) EXPECT_EQ(compact(c.text), c.expected) << c.what;
}

// Guards the recursion of the flattening: a request far down must still be found, with its method
// upper-cased and its missing URL filled in.
TEST(PostmanCollectionFlatten, DeepFoldersWithinReaderLimit) {
  // Each folder spends two levels (its object and its item array); 60 folders stay under the limit.
  std::string text = R"({"item":[)";
  // Levels in use: 2 for the document and its item array, 120 for the 60 folders, then the leaf
  // and its request object, 124 in all. The limit is 127, so 62 folders would already be too many.
  for (int i = 0; i < 60; ++i) text += R"({"item":[)";
  text += R"({"name":"leaf","request":{"method":"head"}})";
  // Each pass closes one folder, its array first and then its object; the line after the loop
  // closes the document the same way.
  for (int i = 0; i < 60; ++i) text += "]}";
  text += "]}";
  EXPECT_EQ(compact(text),
            R"({"collection_name":"Untitled Collection","total_endpoints":1,"endpoints":[)"
            R"({"name":"leaf","method":"HEAD","url":"http://localhost","description":null}]})");
}

struct BadTextCase {
  const char* what;
  // Owns its text, unlike FlattenCase. Some cases are built as temporary strings to hold a NUL
  // byte, and a view of such a temporary would dangle.
  std::string text;
};

// The reader takes strict JSON only: one value with nothing but white space around it. The NUL
// case passes its length of 3, since a string made from the bare literal would end before the NUL
// and hold a valid "{}".
TEST(PostmanCollectionErrors, MalformedTextsFail) {
  const BadTextCase cases[] = {
      {"empty text", ""},
      {"white space only", " \n\t"},
      {"second value", "{} {}"},
      {"trailing garbage", "{\"item\":[]}x"},
      {"trailing comma", "[1,]"},
      {"unclosed object", "{\"info\":{\"name\":\"x\"}"},
      {"byte order mark", "\xEF\xBB\xBF{}"},
      {"single quotes", "{'a':1}"},
      {"comment", "{} // c"},
      {"NUL after the document", std::string("{}\0", 3)},
      {"invalid UTF-8 in a string", "{\"info\":{\"name\":\"\xff\"}}"},
  };
  for (const auto& c : cases) {
    auto result = parse_postman_collection(c.text);
    // Must stop the test on failure, because the lines below call error(), which is undefined when
    // the result holds a value.
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_TRUE(result.error().starts_with("Invalid JSON format: ")) << c.what << ": " << result.error();
    // The message has to give a position and stay on one line.
    EXPECT_NE(result.error().find("line"), std::string::npos) << c.what << ": " << result.error();
    EXPECT_EQ(result.error().find('\n'), std::string::npos) << c.what;
  }
}

TEST(PostmanCollectionErrors, ErrorNamesLineAndColumn) {
  const BadTextCase cases[] = {
      {"line 4, column 5", "{\n  \"item\": [\n    1,\n    ?\n  ]\n}"},
      {"line 2, column 3", std::string("{}\n  \0{}", 8)},
      {"line 1, column 1", "\xEF\xBB\xBF[]"},
  };
  for (const auto& c : cases) {
    auto result = parse_postman_collection(c.text);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_TRUE(result.error().starts_with("Invalid JSON format: ")) << result.error();
    EXPECT_NE(result.error().find(c.what), std::string::npos) << result.error();
  }
}

// Pins the depth limit from both sides: 127 open levels parse and 128 fail. Changing the limit in
// the reader means changing the numbers here and checking the folder count in
// DeepFoldersWithinReaderLimit.
TEST(PostmanCollectionErrors, NestingLimit) {
  // For example, depth 3 gives "[[[]]]".
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The outermost value is an array and not an object, so it parses but has neither name nor
  // items.
  EXPECT_EQ(compact(nested(127)), untitled_empty);

  auto too_deep = parse_postman_collection(nested(128));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_TRUE(too_deep.error().starts_with("Invalid JSON format: ")) << too_deep.error();
  // The text is brackets only, so the 128th bracket, the first one too deep, stands at column 128.
  EXPECT_NE(too_deep.error().find("line 1, column 128"), std::string::npos) << too_deep.error();

  // The same limit counts objects and arrays together, also inside a real-looking collection.
  std::string mixed = R"({"item":[)" + nested(125) + "]}";
  // The document object and its item array use 2 levels, and 125 more make exactly 127. The inner
  // arrays are not objects, so the flattening skips them.
  EXPECT_EQ(compact(mixed), untitled_empty);
  // One level more makes 128, which is refused.
  EXPECT_FALSE(parse_postman_collection(R"({"item":[)" + nested(126) + "]}").has_value());
}

// Built by hand so that the render tests do not depend on the parser. The two endpoints cover a
// missing and a present description, a non-ASCII letter, quotes that need escaping and braces that
// do not. Keep total_endpoints equal to the number of endpoints when adding one.
ImportedCollection sample() {
  return ImportedCollection{
      .collection_name = "Sample",
      .total_endpoints = 2,
      .endpoints = {{.name = "List", .method = "GET", .url = "http://a/x", .description = std::nullopt},
                    {.name = "Créer", .method = "POST", .url = "{{b}}/\"q\"", .description = "Makes one"}}};
}

// Compact output has no white space between tokens, writes a missing description as null instead
// of leaving it out, and keeps "é" as it is.
TEST(PostmanCollectionRender, Compact) {
  EXPECT_EQ(render(sample(), Layout::compact),
            R"({"collection_name":"Sample","total_endpoints":2,"endpoints":[)"
            R"({"name":"List","method":"GET","url":"http://a/x","description":null},)"
            R"({"name":"Créer","method":"POST","url":"{{b}}/\"q\"","description":"Makes one"}]})");
  // With no endpoints the list must still appear, as "[]".
  EXPECT_EQ(render(ImportedCollection{.collection_name = "E", .total_endpoints = 0, .endpoints = {}},
                   Layout::compact),
            R"({"collection_name":"E","total_endpoints":0,"endpoints":[]})");
}

// The indented layout uses two spaces a level and one space after each colon, and ends without a
// newline.
TEST(PostmanCollectionRender, Indented) {
  EXPECT_EQ(render(sample(), Layout::indented),
            "{\n"
            "  \"collection_name\": \"Sample\",\n"
            "  \"total_endpoints\": 2,\n"
            "  \"endpoints\": [\n"
            "    {\n"
            "      \"name\": \"List\",\n"
            "      \"method\": \"GET\",\n"
            "      \"url\": \"http://a/x\",\n"
            "      \"description\": null\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"Créer\",\n"
            "      \"method\": \"POST\",\n"
            "      \"url\": \"{{b}}/\\\"q\\\"\",\n"
            "      \"description\": \"Makes one\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // An empty list stays "[]" on one line and is not opened over two.
  EXPECT_EQ(render(ImportedCollection{.collection_name = "E", .total_endpoints = 0, .endpoints = {}},
                   Layout::indented),
            "{\n"
            "  \"collection_name\": \"E\",\n"
            "  \"total_endpoints\": 0,\n"
            "  \"endpoints\": []\n"
            "}");
}

// Gives the whole file as a string. A file that cannot be opened gives "", the same as an empty
// one, so callers check for existence where the difference matters.
std::string file_text(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as stored, without newline translation on Windows.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every "<name>.postman_collection.json" in `dir` flattens to the compact rendering in
// "<name>.expected.json".
void expect_flattenings_in(const std::filesystem::path& dir) {
  const std::string suffix = ".postman_collection.json";
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(suffix)) inputs.push_back(entry.path());
  }
  // directory_iterator promises no order; sorting makes failures come in the same order on each
  // run.
  std::ranges::sort(inputs);
  // Without this check a directory with no matching files would pass without testing anything.
  ASSERT_FALSE(inputs.empty()) << dir;

  for (const auto& input : inputs) {
    const std::string name = input.filename().string();
    // Swaps the suffix: "demo.postman_collection.json" is compared with "demo.expected.json".
    const auto expected_path = dir / (name.substr(0, name.size() - suffix.size()) + ".expected.json");
    // A missing expected file fails here by its path, and not below as a mismatch with an empty
    // text. ASSERT leaves the helper, so the inputs after it are not checked.
    ASSERT_TRUE(std::filesystem::exists(expected_path)) << expected_path;
    std::string expected = file_text(expected_path);
    // Text files usually end in a newline and the rendering does not. Only one is removed, so a
    // further blank line would still count as a difference.
    if (expected.ends_with('\n')) expected.pop_back();

    auto collection = parse_postman_collection(file_text(input));
    // Needed before the lines below, which dereference the result.
    ASSERT_TRUE(collection.has_value()) << name << ": " << collection.error();
    EXPECT_EQ(collection->total_endpoints, collection->endpoints.size()) << name;
    EXPECT_EQ(render(*collection, Layout::compact), expected) << name;
  }
}

// Small collections of our own, written the way exporters write them, beside their flattening.
TEST(PostmanCollectionFixtures, MatchExpectedFlattening) {
  // The two pieces are joined as adjacent string literals, so the macro must expand to a quoted
  // literal.
  expect_flattenings_in(VELMORA_FIXTURES_DIR "/collections");
}

// Real collections from public repositories, each beside the flattening that an independent reading of
// the rules produced; they live outside the repository, so the test runs only where they were put.
TEST(PostmanCollectionReal, MatchesExpectedFlattening) {
  const std::filesystem::path dir = VELMORA_COLLECTIONS_DIR;
  // The check comes before the helper, whose directory_iterator throws when the directory does not
  // exist. A directory that exists but holds no collections fails in the helper and is not
  // skipped.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real collections at " << dir;
  expect_flattenings_in(dir);
}

}  // namespace
}  // namespace velmora::collection
