// The MCP server as a client sees it: lines into `velmora-studio mcp`, answer lines out.
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace velmora::mcp {
namespace {

using testing::run_program;

// The tail of an initialize answer, from the result member on. Its last three braces close
// serverInfo, the result and the message itself, whose opening brace initialize_answer supplies.
// The version is written out, so a new project version has to be entered here and in the first
// exchange case.
constexpr std::string_view initialize_result =
    R"("result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05",)"
    R"("serverInfo":{"name":"velmora-rest-studio","version":"1.0.0"}}})";

// The id is raw JSON text, pasted in as it stands: a string id has to come with its quotes, and an
// object or array id in the compact form the server writes. That lets a case expect a spelling
// other than the one sent, such as 100.0 for 1e2. The keys are in ascending order, because the
// output is compared byte for byte.
std::string initialize_answer(std::string_view id) {
  return R"({"id":)" + std::string(id) + R"(,"jsonrpc":"2.0",)" + std::string(initialize_result) + "\n";
}

// An empty method stands for one that is missing or not a string, and for a document that is not
// an object; the message then ends in the space after the colon. The name is pasted in without
// escaping, so one holding a quote or a backslash would not give valid JSON here.
std::string method_not_found(std::string_view id, std::string_view method) {
  return R"({"error":{"code":-32601,"message":"Method not found: )" + std::string(method) + R"("},"id":)" +
         std::string(id) + R"(,"jsonrpc":"2.0"})" + "\n";
}

// An unknown tool carries the same code as an unknown method, -32601, so only the message tells
// them apart. The name is empty when params are missing or not an object, or when the name in them
// is not a string.
std::string tool_not_found(std::string_view id, std::string_view name) {
  return R"({"error":{"code":-32601,"message":"Tool not found: )" + std::string(name) + R"("},"id":)" +
         std::string(id) + R"(,"jsonrpc":"2.0"})" + "\n";
}

// The id comes back as null, since the number sent cannot be repeated exactly. The cases draw the
// border: -9223372036854775809 is refused and -9223372036854775808 is answered, while at the upper
// end 18446744073709551615 is still echoed digit for digit. This string has to stay above
// exchange_cases, which copies it while both are initialized at program start, in the order of
// their definition.
const std::string refused_id =
    R"({"error":{"code":-32600,"message":"Invalid Request: the id is a number outside the 64-bit integer )"
    R"(range"},"id":null,"jsonrpc":"2.0"})"
    "\n";
std::string parse_error(std::string_view where) {
  return R"({"error":{"code":-32700,"message":"Parse error: parse error )" + std::string(where) +
         R"("},"id":null,"jsonrpc":"2.0"})" + "\n";
}

// One message as a client sends it, ended by a line feed.
std::string line(std::string_view json) {
  // Cases that test line ends, or a last line without one, spell out their input instead of using
  // this.
  return std::string(json) + "\n";
}

// Shared by the plain case and the batch case, so the same message is seen to work alone and to be
// refused inside an array.
constexpr std::string_view initialize_1 = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";

// One run of the server: all it reads and all it must write. A case may hold several messages,
// which shows that an earlier bad line does not disturb the later ones.
struct ExchangeCase {
  // Also becomes the test's name through case_name, so two cases must still differ once their
  // punctuation and spaces are underscores.
  const char* what;
  std::string input;
  // The whole of standard output, not a part to search for: an answer too many, such as one to a
  // notification, fails the case.
  std::string expected_output;
};

// Where a message must go unanswered, a later one with an id proves that the server read past it.
// Columns count from 1 within each line: the unclosed object is 29 characters long, so its end is
// reported at column 30. In the nesting case the outer object is the first level, so 127 brackets
// reach level 128 and are refused, while 126 reach exactly 127 and pass. The 33 characters before
// the brackets put the 127th at column 160. Lines of Unicode spaces alone are skipped, yet such a
// space before a message is a parse error.
const ExchangeCase exchange_cases[] = {
    {"initialize, byte for byte", std::string(initialize_1) + "\n",
     R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05",)"
     R"("serverInfo":{"name":"velmora-rest-studio","version":"1.0.0"}}})"
     "\n"},
    {"string id", line(R"({"jsonrpc":"2.0","id":"abc","method":"initialize"})"),
     initialize_answer(R"("abc")")},
    {"object id", line(R"({"id":{"a":[1,"x"],"b":null},"method":"initialize"})"),
     initialize_answer(R"({"a":[1,"x"],"b":null})")},
    {"array id", line(R"({"id":[3,{"k":"v"}],"method":"initialize"})"),
     initialize_answer(R"([3,{"k":"v"}])")},
    {"exponent id is written as a double", line(R"({"id":1e2,"method":"initialize"})"),
     initialize_answer("100.0")},
    {"fraction id", line(R"({"id":2.50,"method":"initialize"})"), initialize_answer("2.5")},
    {"large integer id digit for digit", line(R"({"id":18446744073709551615,"method":"initialize"})"),
     initialize_answer("18446744073709551615")},
    {"null id is still answered", line(R"({"id":null,"method":"initialize"})"), initialize_answer("null")},
    {"the last duplicate key counts", line(R"({"id":1,"id":2,"method":"ping","method":"initialize"})"),
     initialize_answer("2")},
    {"jsonrpc member is not read", line(R"({"id":4,"jsonrpc":"1.0","method":"initialize"})"),
     initialize_answer("4")},
    {"a number document", "42\n", method_not_found("null", "")},
    {"a string document", line(R"("initialize")"), method_not_found("null", "")},
    {"a batch is not a message", "[" + std::string(initialize_1) + "]\n", method_not_found("null", "")},
    {"ping answers an empty result", line(R"({"jsonrpc":"2.0","id":5,"method":"ping"})"),
     R"({"id":5,"jsonrpc":"2.0","result":{}})"
     "\n"},
    {"methods compare case-sensitively", line(R"({"id":6,"method":"Initialize"})"),
     method_not_found("6", "Initialize")},
    {"unknown method", line(R"({"id":7,"method":"resources/list"})"),
     method_not_found("7", "resources/list")},
    {"no method", line(R"({"id":8})"), method_not_found("8", "")},
    {"method that is not a string", line(R"({"id":9,"method":["tools/list"]})"), method_not_found("9", "")},
    {"notifications get no answer",
     R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
     "\n"
     R"({"method":"no/such/method"})"
     "\n"
     R"({"method":"ping"})"
     "\n"
     R"({"method":"tools/call","params":{"name":"nope"}})"
     "\n"
     R"({"id":10,"method":"initialize"})"
     "\n",
     initialize_answer("10")},
    {"blank lines are skipped, unparsable lines answered with a parse error",
     "\n   \n\t \r\n\xC2\xA0\xE3\x80\x80\n"  // NO-BREAK SPACE, IDEOGRAPHIC SPACE
     "not json\n"
     R"({"id":1,"method":"initialize")"
     "\n"
     R"({"id":1,"method":"initialize"} {})"
     "\n"
     "\xC2\xA0"
     R"({"id":1,"method":"initialize"})"
     "\n"  // only JSON white space may surround a message
     "  "
     R"({"id":11,"method":"initialize"})"
     "\t \n",
     parse_error("at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'no'") +
         parse_error("at line 1, column 30: syntax error while parsing object - unexpected end of input; "
                     "expected '}'") +
         parse_error(
             "at line 1, column 32: syntax error while parsing value - unexpected '{'; expected end of "
             "input") +
         parse_error(
             "at line 1, column 1: syntax error while parsing value - invalid literal; last read: ''") +
         initialize_answer("11")},
    {"nesting deeper than 127 levels is not JSON",
     R"({"id":1,"method":"ping","params":)" + std::string(127, '[') + std::string(127, ']') + "}\n" +
         R"({"id":2,"method":"ping","params":)" + std::string(126, '[') + std::string(126, ']') + "}\n",
     R"({"error":{"code":-32700,"message":"Parse error: nesting deeper than 127 levels at line 1, column 160"},)"
     R"("id":null,"jsonrpc":"2.0"})"
     "\n"
     R"({"id":2,"jsonrpc":"2.0","result":{}})"
     "\n"},
    {"CR LF line ends",
     R"({"id":12,"method":"initialize"})"
     "\r\n"
     R"({"id":13,"method":"ping"})"
     "\r\n",
     initialize_answer("12") + R"({"id":13,"jsonrpc":"2.0","result":{}})"
                               "\n"},
    {"last line without a line feed",
     R"({"id":1,"method":"ping"})"
     "\n"
     R"({"id":14,"method":"initialize"})",
     R"({"id":1,"jsonrpc":"2.0","result":{}})"
     "\n" +
         initialize_answer("14")},
    {"tools/call without params", line(R"({"id":15,"method":"tools/call"})"), tool_not_found("15", "")},
    {"tools/call of an unknown tool", line(R"({"id":16,"method":"tools/call","params":{"name":"http_get"}})"),
     tool_not_found("16", "http_get")},
    {"tools/call with a name that is not a string",
     line(R"({"id":17,"method":"tools/call","params":{"name":{"tool":"load_test"}}})"),
     tool_not_found("17", "")},
    {"tools/call with params that are not an object",
     line(R"({"id":18,"method":"tools/call","params":["import_postman"]})"), tool_not_found("18", "")},
    {"ids outside the integer range are refused, and serving goes on",
     R"({"id":1e400,"method":"ping"})"
     "\n"
     R"({"id":123456789012345678901234567890,"method":"tools/call","params":{"name":"nope"}})"
     "\n"
     R"({"id":-9223372036854775809,"method":"ping"})"
     "\n"
     R"({"id":-9223372036854775808,"method":"ping"})"
     "\n",
     refused_id + refused_id + refused_id +
         R"({"id":-9223372036854775808,"jsonrpc":"2.0","result":{}})"
         "\n"},
    {"no input at all", "", ""},
};

// Input stays open until the answers are out: the end of input stops a call still running.
std::size_t answers_in(std::string_view output) {
  // Each expected answer ends in one line feed, so counting these gives the number of answers;
  // empty output gives 0.
  return static_cast<std::size_t>(std::ranges::count(output, '\n'));
}

// Holds no state, as each case starts a server process of its own.
class McpExchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(McpExchange, AnswersLineForLine) {
  const ExchangeCase& c = GetParam();
  // Tool calls run on a thread of their own, so their answers could be lost if the input ended at
  // once; for them the number of expected lines is passed along. The other methods are given 0.
  // The search is over the raw input, so it also matches the case in which a tools/call is a mere
  // notification: one answer is expected there, the one to id 10.
  auto run = run_program({VELMORA_BINARY, "mcp"}, c.input, {},
                         c.input.find("tools/call") != std::string::npos ? answers_in(c.expected_output) : 0);
  // Malformed lines and refused ids are answered, not treated as failures of the server, so the
  // exit code stays 0 for these cases too.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, c.expected_output);
  // Complaints about bad input belong in the answers; nothing may appear on standard error.
  EXPECT_EQ(run.err, "");
}

// GoogleTest takes only letters, digits and underscores in a parameterized test's name, so all
// else is replaced: "CR LF line ends" becomes CR_LF_line_ends.
std::string case_name(const ::testing::TestParamInfo<ExchangeCase>& info) {
  std::string name;
  // The cast is needed because isalnum is undefined for a negative char, which a byte above 127
  // can be.
  for (const char* p = info.param.what; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// A case added to the table becomes a test without further changes. The names are built from the
// text and not the position, so reordering the table leaves them as they are.
INSTANTIATE_TEST_SUITE_P(Lines, McpExchange, ::testing::ValuesIn(exchange_cases), case_name);

// Every object the server builds is written with its keys in ascending order; arrays keep their order.
TEST(McpToolsList, DescriptorsInOrderWithSortedKeys) {
  // A custom delimiter: the descriptions hold ")" followed by a quote.
  const std::string expected =
      R"j({"id":2,"jsonrpc":"2.0","result":{"tools":[)j"
      R"j({"description":"Executes a sub-millisecond HTTP/REST request (GET, POST, PUT, DELETE, PATCH) and )j"
      R"j(returns status, latency, headers, and body","inputSchema":{"properties":{)j"
      R"j("body":{"description":"Optional request body string (JSON/Text)","type":"string"},)j"
      R"j("headers":{"description":"Optional HTTP request headers key-value map","type":"object"},)j"
      R"j("insecure":{"description":"Optional: skip TLS certificate verification (default: false)",)j"
      R"j("type":"boolean"},)j"
      R"j("method":{"description":"HTTP Method (GET, POST, PUT, DELETE, PATCH, HEAD, OPTIONS or any other )j"
      R"j(token)","pattern":"^[!#$%&'*+.^_`|~0-9A-Za-z-]+$","type":"string"},)j"
      R"j("timeout_s":{"description":"Optional total time the request may take, in seconds (default: 30)",)j"
      R"j("type":"number"},)j"
      R"j("url":{"description":"Target HTTP/HTTPS URL","type":"string"}},)j"
      R"j("required":["method","url"],"type":"object"},"name":"http_request"},)j"
      R"j({"description":"Runs a high-performance lock-free load test benchmark against an API endpoint and )j"
      R"j(returns p50/p90/p99 latency metrics and throughput","inputSchema":{"properties":{)j"
      R"j("body":{"description":"Optional request payload","type":"string"},)j"
      R"j("concurrency":{"description":"Concurrent virtual workers (default: 20)","type":"integer"},)j"
      R"j("duration_s":{"description":"Optional: fire requests for this many seconds; with total_requests, )j"
      R"j(whichever ends first, without it the duration alone","type":"number"},)j"
      R"j("headers":{"description":"Optional HTTP request headers sent with every request","type":"object"},)j"
      R"j("insecure":{"description":"Optional: skip TLS certificate verification (default: false)",)j"
      R"j("type":"boolean"},)j"
      R"j("method":{"description":"HTTP Method (default: 'GET')","type":"string"},)j"
      R"j("rate":{"description":"Optional: requests per second for the whole run, started at fixed intervals )j"
      R"j((latency counts from each scheduled start)","type":"number"},)j"
      R"j("timeout_s":{"description":"Optional total time one request may take, in seconds (default: 30)",)j"
      R"j("type":"number"},)j"
      R"j("total_requests":{"description":"Total requests to dispatch (default: 200)","type":"integer"},)j"
      R"j("url":{"description":"Target URL to benchmark","type":"string"}},)j"
      R"j("required":["url"],"type":"object"},"name":"load_test"},)j"
      R"j({"description":"Parses and inspects a Postman v2.1 collection JSON string into structured API )j"
      R"j(endpoints","inputSchema":{"properties":{)j"
      R"j("collection_json":{"description":"Postman collection JSON string","type":"string"}},)j"
      R"j("required":["collection_json"],"type":"object"},"name":"import_postman"},)j"
      R"j({"description":"Runs every request of a Postman v2.1 collection in order against its server, with )j"
      R"j(variables, auth and folder selection, and returns a JSON report: per request the final URL, status, )j"
      R"j(latency, size and pass/fail (a status below 400 passes unless expect_status says otherwise), then a )j"
      R"j(summary. Pre-request and test scripts are not run; the report lists them per request.",)j"
      R"j("inputSchema":{"properties":{)j"
      R"j("bail":{"description":"Stop at the first failed request (default: false)","type":"boolean"},)j"
      R"j("collection_json":{"description":"Postman collection JSON string","type":"string"},)j"
      R"j("expect_status":{"description":"Statuses that pass, e.g. '2xx' or '200,201' (default: any below )j"
      R"j(400)","type":"string"},)j"
      R"j("folder":{"description":"Run only the folder of this name (any depth), or the folders of an array )j"
      R"j(of names","items":{"type":"string"},"type":["string","array"]},)j"
      R"j("iterations":{"description":"Times to run the selection (default: 1)","type":"integer"},)j"
      R"j("variables":{"description":"Variables as name-value pairs, overriding the collection's",)j"
      R"j("type":"object"}},"required":["collection_json"],"type":"object"},"name":"run_collection"}]}})j"
      "\n";
  // Params of tools/list are ignored, and the answer is the same every time.
  auto run = run_program({VELMORA_BINARY, "mcp"}, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                                                  "\n"
                                                  R"({"id":2,"method":"tools/list","params":{"cursor":"x"}})"
                                                  "\n");
  EXPECT_EQ(run.exit_code, 0);
  // Both requests carry id 2, which is why the same bytes are expected twice. The second one also
  // leaves out jsonrpc and sends a cursor, and neither may change the answer. Any edit to a tool's
  // description or schema has to be repeated in the expected text above.
  EXPECT_EQ(run.out, expected + expected);
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace velmora::mcp
