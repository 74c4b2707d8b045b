/*
 * Checks the path from a collection's JSON text to the method, URL, headers, body, unresolved
 * names and skipped parts of a request. The documents go through read_runnable_collection first,
 * so a failure here may come from reading as well as from building. One table holds the cases
 * whose result can be compared exactly. The tests after it take what a table row cannot express: a
 * random boundary, a signature that depends on the clock, an expected error, or facts about the
 * collection itself. build_request is called without a file reader throughout, so files end up in
 * `skipped`.
 */
#include "collection/request_building.h"
#include "collection/collection_run.h"
#include "collection/run_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::collection {
namespace {

using Headers = std::vector<KeyValue>;

// A collection holding one request, with extra top-level members (variables, auth) before "item".
std::string one_request(std::string_view request, std::string_view top = "") {
  return R"({"info":{"name":"C"},)" + std::string(top) + R"("item":[{"name":"r","request":)" +
         std::string(request) + "}]}";
}

// Both results of build_request: what it returns, and the names it adds to the set passed by
// reference.
struct Sent {
  BuiltRequest request;
  std::set<std::string> unresolved;
};

// Reads the document and builds the request at `index` with the variables of iteration 0, so of
// the data rows only the first can have an effect.
Sent build_first(const std::string& document, const RunSettings& settings = {}, std::size_t index = 0) {
  auto collection = read_runnable_collection(document);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns one. error() may only be read when there is no value, hence the
  // conditional in the message.
  EXPECT_TRUE(collection.has_value()) << (collection ? "" : collection.error());
  // The caller goes on with an empty Sent, so its own comparisons are likely to fail as well; the
  // failure reported first is the one to read.
  if (!collection || collection->requests.size() <= index) return {};
  Sent sent;
  auto built = build_request(collection->requests[index], iteration_variables(*collection, settings, 0),
                             sent.unresolved);
  EXPECT_TRUE(built.has_value()) << (built ? "" : built.error());
  if (built) sent.request = std::move(*built);
  return sent;
}

// One row of the table. The members with defaults come last, so that a row can end after `body`
// when nothing stays unresolved, nothing is skipped and the method is GET.
struct Case {
  const char* label;
  std::string document;
  RunSettings settings;
  std::string url;
  Headers headers;
  // Unset and empty are different results here: no body at all, or a body of zero bytes.
  std::optional<std::string> body;
  std::set<std::string> unresolved = {};
  std::vector<std::string> skipped = {};
  std::string method = "GET";
};

// The arguments run from the weakest source to the strongest: the environment, then the data rows,
// then the overrides. All three win over the collection's own variables. Cases that just need a
// value use with_sources({}, {}, {...}).
RunSettings with_sources(VariableList environment, std::vector<VariableMap> rows, VariableList overrides) {
  RunSettings settings;
  settings.environment = std::move(environment);
  settings.iteration_data = std::move(rows);
  settings.overrides = std::move(overrides);
  return settings;
}

// Four variables which the collection all sets to "col". Each stronger source in the cases sets
// one name fewer, so the URL shows which source won: with the environment giving b, c and d, the
// row c and d, and the override d, the path is /col/env/row/var.
const std::string layered_url =
    one_request(R"({"url":"http://h/{{a}}/{{b}}/{{c}}/{{d}}"})",
                R"("variable":[{"key":"a","value":"col"},{"key":"b","value":"col"},)"
                R"({"key":"c","value":"col"},{"key":"d","value":"col"}],)");

// A request to http://h with a body (or one that is not sent): its method, Content-Type and bytes.
Case sent_body(const char* label, std::string method, std::string document, Headers headers,
               std::optional<std::string> body, RunSettings settings = {},
               std::vector<std::string> skipped = {}) {
  Case c{label, std::move(document), std::move(settings), "http://h", std::move(headers), std::move(body)};
  // Set by name, because `unresolved` stands before it in Case and would otherwise have to be
  // filled in too.
  c.skipped = std::move(skipped);
  c.method = std::move(method);
  return c;
}

// A GET without a body: the document's auth gives the headers or the URL (or is skipped).
Case auth(const char* label, std::string document, std::string url, Headers headers,
          RunSettings settings = {}, std::vector<std::string> skipped = {}) {
  // The last {} is the body and means none. The method keeps its default, GET.
  Case c{label, std::move(document), std::move(settings), std::move(url), std::move(headers), {}};
  c.skipped = std::move(skipped);
  return c;
}

// In the cycle case, "s{{self}}" gains one "s" per round and ends as ten of them with {{self}}
// behind, so nesting is followed for ten rounds. {{a}} and {{b}} swap in each round, and after an
// even number {{a}} stands there again, which is why "a" is reported and "b" is not. A placeholder
// that stays unresolved is percent-encoded in a URL, as in %7B%7Ba%7D%7D, but stays {{v}} in a
// header.
std::vector<Case> cases() {
  // The encoding case shows that the rules differ by part of the URL. Braces are encoded in the
  // path, and a single quote becomes %27 in the query. An existing %2f keeps its lower case and is
  // not encoded twice, and "/./" is not collapsed. With path variables, ":id" is replaced in the
  // path but not in the query. Expected headers are listed in the order in which they are sent,
  // with the spelling of whoever set them: "authorization" from the collection stays in lower
  // case.
  return {
      // Variables: every source, weakest first, and what stays unresolved.
      {"collection variable", layered_url, {}, "http://h/col/col/col/col", {}, {}},
      {"environment over collection",
       layered_url,
       with_sources({{"b", "env"}, {"c", "env"}, {"d", "env"}}, {}, {}),
       "http://h/col/env/env/env",
       {},
       {}},
      {"data row over environment",
       layered_url,
       with_sources({{"b", "env"}, {"c", "env"}, {"d", "env"}}, {{{"c", "row"}, {"d", "row"}}}, {}),
       "http://h/col/env/row/row",
       {},
       {}},
      {"--var over everything",
       layered_url,
       with_sources({{"b", "env"}, {"c", "env"}, {"d", "env"}}, {{{"c", "row"}, {"d", "row"}}},
                    {{"d", "var"}}),
       "http://h/col/env/row/var",
       {},
       {}},
      {"disabled collection variable is ignored",
       one_request(R"({"url":"http://h/{{a}}"})", R"("variable":[{"key":"a","value":"x","disabled":true}],)"),
       {},
       "http://h/%7B%7Ba%7D%7D",
       {},
       {},
       {"a"}},
      {"nested and unresolved variables",
       one_request(R"({"url":"{{base}}/{{missing}}","header":[{"key":"X-{{k}}","value":"{{v}}"}]})",
                   R"("variable":[{"key":"base","value":"http://{{host}}"},{"key":"host","value":"h:1"}],)"),
       with_sources({}, {}, {{"k", "Key"}}),
       "http://h:1/%7B%7Bmissing%7D%7D",
       {{"X-Key", "{{v}}"}},
       {},
       {"missing", "v"}},
      {"a cycle is sent as typed and reported",
       one_request(R"({"url":"http://h/{{a}}/{{self}}"})",
                   R"("variable":[{"key":"a","value":"{{b}}"},{"key":"b","value":"{{a}}"},)"
                   R"({"key":"self","value":"s{{self}}"}],)"),
       {},
       "http://h/%7B%7Ba%7D%7D/ssssssssss%7B%7Bself%7D%7D",
       {},
       {},
       {"a", "self"}},

      // URLs: raw, parts, disabled query entries, path variables, a missing scheme.
      {"parts win over raw",
       one_request(R"({"url":{"raw":"http://raw/x","host":["parts"],"path":["y"]}})"),
       {},
       "http://parts/y",
       {},
       {}},
      {"parts when raw is absent",
       one_request(R"({"url":{"protocol":"https","host":["api","example","{{tld}}"],"port":"8443",)"
                   R"("path":["v1",{"type":"string","value":"items"}],"hash":"top",)"
                   R"("query":[{"key":"a","value":"1"},{"key":"off","value":"2","disabled":true},)"
                   R"({"key":"flag","value":null},{"key":"q","value":"{{q}}"}]}})"),
       with_sources({{"tld", "org"}, {"q", "z"}}, {}, {}),
       "https://api.example.org:8443/v1/items?a=1&flag&q=z#top",
       {},
       {}},
      {"parts without protocol",
       one_request(R"({"url":{"host":"h","path":"/a/b"}})"),
       {},
       "http://h/a/b",
       {},
       {}},
      {"url given as a string", one_request(R"({"url":"h/x"})"), {}, "http://h/x", {}, {}},
      {"request given as a string", one_request(R"("http://h/plain")"), {}, "http://h/plain", {}, {}},
      {"path variables",
       one_request(
           R"({"url":{"raw":"http://h/users/:id/posts/:post?x=:id","variable":[{"key":"id","value":"{{uid}}"},)"
           R"({"key":"post","value":"7"}]}})"),
       with_sources({}, {}, {{"uid", "42"}}),
       "http://h/users/42/posts/7?x=:id",
       {},
       {}},

      // The wire form of a URL: parts over raw, each part encoded with its own set, typos repaired.
      {"parts hold what raw lacks, and not what the collection disabled",
       one_request(R"({"url":{"raw":"http://h/p?a=1&off=2","host":["h"],"path":["p"],)"
                   R"("query":[{"key":"a","value":"1"},{"key":"off","value":"2","disabled":true},)"
                   R"({"key":"only","value":"parts"}]}})"),
       {},
       "http://h/p?a=1&only=parts",
       {},
       {}},
      {"a host variable brings its own scheme",
       one_request(R"({"url":{"raw":"{{base}}/x","host":["{{base}}"],"path":["x"]}})"),
       with_sources({{"base", "https://api.test/v1"}}, {}, {}),
       "https://api.test/v1/x",
       {},
       {}},
      {"each part encoded with its set",
       one_request(R"({"url":"http://h/a b/\"q\"/<x>/{y}/./z/%2f?q=a b&c=\"d\"&e=<f>&\u00e9&s='#fr ag"})"),
       {},
       "http://h/a%20b/%22q%22/%3Cx%3E/%7By%7D/./z/%2f?q=a%20b&c=%22d%22&e=%3Cf%3E&%C3%A9&s=%27#fr%20ag",
       {},
       {}},
      {"an & or = a variable brings into a query entry stays data",
       one_request(R"({"url":{"host":["h"],"query":[{"key":"k{{e}}","value":"{{v}}"}]}})"),
       with_sources({}, {}, {{"v", "a&b=c"}, {"e", "="}}),
       "http://h?k%3D=a%26b=c",
       {},
       {}},
      {"an empty path variable stays :name",
       one_request(R"({"url":{"raw":"http://h/u/:id/:post","variable":[{"key":"id","value":""},)"
                   R"({"key":"post","value":"7"}]}})"),
       {},
       "http://h/u/:id/7",
       {},
       {}},
      {"a line break in the query is dropped",
       one_request(R"({"url":"http://h/p?a=1\n&b=2\r\n"})"),
       {},
       "http://h/p?a=1&b=2",
       {},
       {}},
      {"backslashes after the scheme are slashes",
       one_request(R"({"url":"https:\\\\h\\x?y=\\"})"),
       {},
       "https://h/x?y=\\",
       {},
       {}},
      {"a URL starting at its host's slashes", one_request(R"({"url":"//h/p"})"), {}, "http://h/p", {}, {}},
      {"an @ in the user part is data",
       one_request(R"({"url":"http://me@corp:p@ss@h/x"})"),
       {},
       "http://me%40corp:p%40ss@h/x",
       {},
       {}},

      // Headers.
      {"disabled headers are skipped",
       one_request(
           R"({"url":"http://h","header":[{"key":"A","value":"1"},{"key":"B","value":"2","disabled":true}]})"),
       {},
       "http://h",
       {{"A", "1"}},
       {}},

      // Bodies and their default Content-Type.
      sent_body(
          "raw json", "POST",
          one_request(R"({"method":"post","url":"http://h","body":{"mode":"raw","raw":"{\"n\":\"{{n}}\"}",)"
                      R"("options":{"raw":{"language":"json"}}}})"),
          {{"Content-Type", "application/json"}}, R"({"n":"1"})", with_sources({}, {}, {{"n", "1"}})),
      sent_body("raw text", "PUT",
                one_request(R"({"method":"PUT","url":"http://h","body":{"mode":"raw","raw":"hello"}})"),
                {{"Content-Type", "text/plain"}}, "hello"),
      sent_body(
          "raw with the collection's own content type", "POST",
          one_request(
              R"({"method":"POST","url":"http://h","header":[{"key":"content-type","value":"application/x"}],)"
              R"("body":{"mode":"raw","raw":"x","options":{"raw":{"language":"json"}}}})"),
          {{"content-type", "application/x"}}, "x"),
      sent_body(
          "urlencoded, percent-encoded", "POST",
          one_request(
              R"({"method":"POST","url":"http://h","body":{"mode":"urlencoded","urlencoded":[)"
              R"({"key":"a b","value":"1&2=3"},{"key":"off","value":"x","disabled":true},{"key":"é","value":"{{v}}"}]}})"),
          {{"Content-Type", "application/x-www-form-urlencoded"}}, "a%20b=1%262%3D3&%C3%A9=%2F%3F",
          with_sources({}, {}, {{"v", "/?"}})),
      sent_body(
          "graphql with variables", "POST",
          one_request(
              R"({"method":"POST","url":"http://h","body":{"mode":"graphql","graphql":{)"
              R"("query":"query { item(id: {{id}}) { name } }","variables":"{\"z\": 1, \"a\": \"{{id}}\"}"}}})"),
          {{"Content-Type", "application/json"}},
          R"({"query":"query { item(id: 5) { name } }","variables":{"z":1,"a":"5"}})",
          with_sources({}, {}, {{"id", "5"}})),
      sent_body(
          "graphql without variables", "POST",
          one_request(
              R"({"method":"POST","url":"http://h","body":{"mode":"graphql","graphql":{"query":"{ a }"}}})"),
          {{"Content-Type", "application/json"}}, R"({"query":"{ a }","variables":{}})"),
      sent_body(
          "file body is not sent", "POST",
          one_request(R"({"method":"POST","url":"http://h","body":{"mode":"file","file":{"src":"/tmp/x"}}})"),
          {}, {}, {}, {"file body"}),
      sent_body(
          "a disabled body is not sent", "PUT",
          one_request(R"({"method":"PUT","url":"http://h","body":{"mode":"raw","raw":"x","disabled":true}})"),
          {}, {}),

      // Auth types, placements and inheritance.
      auth("bearer",
           one_request(
               R"({"url":"http://h","auth":{"type":"bearer","bearer":[{"key":"token","value":"{{t}}"}]}})"),
           "http://h", {{"Authorization", "Bearer abc"}}, with_sources({}, {}, {{"t", "abc"}})),
      auth("basic",
           one_request(
               R"({"url":"http://h","auth":{"type":"basic","basic":[{"key":"username","value":"user"},)"
               R"({"key":"password","value":"pa:ss"}]}})"),
           "http://h", {{"Authorization", "Basic dXNlcjpwYTpzcw=="}}),
      auth("basic in the older object form",
           one_request(
               R"({"url":"http://h","auth":{"type":"basic","basic":{"username":"a","password":"b"}}})"),
           "http://h", {{"Authorization", "Basic YTpi"}}),
      auth("apikey in a header",
           one_request(R"({"url":"http://h","auth":{"type":"apikey","apikey":[{"key":"key","value":"X-Key"},)"
                       R"({"key":"value","value":"s3"},{"key":"in","value":"header"}]}})"),
           "http://h", {{"X-Key", "s3"}}),
      auth("apikey without placement goes in a header",
           one_request(R"({"url":"http://h","auth":{"type":"apikey","apikey":[{"key":"key","value":"K"},)"
                       R"({"key":"value","value":"v"}]}})"),
           "http://h", {{"K", "v"}}),
      auth(
          "apikey in the query",
          one_request(
              R"({"url":"http://h/p?a=1#f","auth":{"type":"apikey","apikey":[{"key":"key","value":"api key"},)"
              R"({"key":"value","value":"v&1"},{"key":"in","value":"query"}]}})"),
          "http://h/p?a=1&api%20key=v%261#f", {}),
      auth("collection auth is inherited",
           one_request(R"({"url":"http://h"})",
                       R"("auth":{"type":"bearer","bearer":[{"key":"token","value":"c"}]},)"),
           "http://h", {{"Authorization", "Bearer c"}}),
      auth("inherit written out",
           one_request(R"({"url":"http://h","auth":{"type":"inherit"}})",
                       R"("auth":{"type":"bearer","bearer":[{"key":"token","value":"c"}]},)"),
           "http://h", {{"Authorization", "Bearer c"}}),
      auth("noauth stops inheritance",
           one_request(R"({"url":"http://h","auth":{"type":"noauth"}})",
                       R"("auth":{"type":"bearer","bearer":[{"key":"token","value":"c"}]},)"),
           "http://h", {}),
      auth("an explicit header wins over the auth's",
           one_request(R"({"url":"http://h","header":[{"key":"authorization","value":"Mine"}],)"
                       R"("auth":{"type":"bearer","bearer":[{"key":"token","value":"t"}]}})"),
           "http://h", {{"authorization", "Mine"}}),
      auth("unsupported auth type is reported",
           one_request(R"({"url":"http://h","auth":{"type":"hawk","hawk":[]}})"), "http://h", {}, {},
           {"auth type 'hawk'"}),
      auth("oauth2 token in a header",
           one_request(
               R"({"url":"http://h","auth":{"type":"oauth2","oauth2":[{"key":"accessToken","value":"{{t}}"},)"
               R"({"key":"addTokenTo","value":"header"}]}})"),
           "http://h", {{"Authorization", "Bearer tok"}}, with_sources({}, {}, {{"t", "tok"}})),
      auth("oauth2 token with its own prefix",
           one_request(
               R"({"url":"http://h","auth":{"type":"oauth2","oauth2":[{"key":"accessToken","value":"t"},)"
               R"({"key":"headerPrefix","value":"Token"}]}})"),
           "http://h", {{"Authorization", "Token t"}}),
      auth(
          "oauth2 token in the query",
          one_request(
              R"({"url":"http://h/p?a=1","auth":{"type":"oauth2","oauth2":[{"key":"accessToken","value":"t/1"},)"
              R"({"key":"addTokenTo","value":"queryParams"}]}})"),
          "http://h/p?a=1&access_token=t%2F1", {}),
  };
}

TEST(RequestBuilding, Cases) {
  // The rows share no state, and with EXPECT a failing row does not stop those after it.
  for (const Case& c : cases()) {
    // Adds the row's label to the failures below, which would otherwise all point at the same
    // lines.
    SCOPED_TRACE(c.label);
    Sent sent = build_first(c.document, c.settings);
    EXPECT_EQ(sent.request.method, c.method);
    EXPECT_EQ(sent.request.url, c.url);
    // Compares order and case of the names as well, although the builder itself looks headers up
    // without case.
    EXPECT_EQ(sent.request.headers, c.headers);
    EXPECT_EQ(sent.request.body, c.body);
    // Checked for every row, so a name that unexpectedly stays unresolved fails even a case that
    // is about something else. The same goes for `skipped`.
    EXPECT_EQ(sent.unresolved, c.unresolved);
    EXPECT_EQ(sent.request.skipped, c.skipped);
  }
}

// A value that refers to itself several times would grow exponentially; past the bounds the request fails
// with the variable named, instead of exhausting memory.
TEST(RequestBuilding, ExpansionIsBounded) {
  // Exactly as much as one value may expand to, so one more byte in the same text is too much.
  const std::string at_bound(max_expansion_per_value, 'v');
  // For a bound of 16 MiB this is 8 MiB + 1 byte. It passes once, but the URL and the body of one
  // request together would need 16 MiB + 2 bytes.
  const std::string past_half(max_expansion_per_request / 2 + 1, 'h');
  struct Bounded {
    const char* label;
    std::string request;
    VariableList overrides;
    std::string error;  // empty: built
  };
  const std::vector<Bounded> bounded{
      {"eight self references",
       R"({"url":"http://h/{{x}}"})",
       {{"x", "{{x}}{{x}}{{x}}{{x}}{{x}}{{x}}{{x}}{{x}}"}},
       "variable 'x' expands past 16 MiB"},
      {"a value at the bound", R"({"url":"http://h/{{v}}"})", {{"v", at_bound}}, ""},
      {"one byte past it",
       R"({"url":"http://h/{{v}}{{one}}"})",
       {{"v", at_bound}, {"one", "1"}},
       "variable 'one' expands past 16 MiB"},
      {"the parts of one request together",
       R"({"method":"POST","url":"http://h/{{h}}","body":{"mode":"raw","raw":"{{h}}"}})",
       {{"h", past_half}},
       "variable 'h' expands the request past 16 MiB"},
  };
  for (const Bounded& c : bounded) {
    SCOPED_TRACE(c.label);
    auto collection = read_runnable_collection(one_request(c.request));
    // ASSERT, because the next statement dereferences the collection.
    ASSERT_TRUE(collection.has_value());
    std::set<std::string> unresolved;
    auto built =
        build_request(collection->requests[0],
                      iteration_variables(*collection, with_sources({}, {}, c.overrides), 0), unresolved);
    // An empty error means that the request must build; any other text must be matched exactly.
    if (c.error.empty()) {
      ASSERT_TRUE(built.has_value()) << built.error();
      EXPECT_EQ(built->url.size(), std::string("http://h/").size() + max_expansion_per_value);
    } else {
      ASSERT_FALSE(built.has_value());
      EXPECT_EQ(built.error(), c.error);
    }
  }
}

TEST(RequestBuilding, AuthInheritsFromTheNearestFolder) {
  // Each request takes its auth in another way. "deep" looks past Inner, which has none, to Outer.
  // "open" is cut off by the noauth of its folder. "own" has its own, which wins over Outer's.
  // "top" lies outside the folders and falls back to the collection's.
  const std::string document = R"({"info":{"name":"C"},
    "auth":{"type":"bearer","bearer":[{"key":"token","value":"collection"}]},
    "item":[
      {"name":"Outer","auth":{"type":"bearer","bearer":[{"key":"token","value":"outer"}]},"item":[
        {"name":"Inner","item":[{"name":"deep","request":{"url":"http://h/1"}}]},
        {"name":"Open","auth":{"type":"noauth"},"item":[{"name":"open","request":{"url":"http://h/2"}}]},
        {"name":"own","request":{"url":"http://h/3","auth":{"type":"basic","basic":[{"key":"username","value":"u"}]}}}
      ]},
      {"name":"top","request":{"url":"http://h/4"}}
    ]})";
  // In the order in which the requests appear in the document, folders entered as they come.
  // "dTo=" is the base64 of "u:": the basic auth gives no password, which counts as an empty one.
  const std::vector<std::pair<std::vector<std::string>, Headers>> expected{
      {{"Outer", "Inner"}, {{"Authorization", "Bearer outer"}}},
      {{"Outer", "Open"}, {}},
      {{"Outer"}, {{"Authorization", "Basic dTo="}}},
      {{}, {{"Authorization", "Bearer collection"}}},
  };
  auto collection = read_runnable_collection(document);
  ASSERT_TRUE(collection.has_value());
  // The loop indexes both lists with the same i, so their sizes must match before it starts.
  ASSERT_EQ(collection->requests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::set<std::string> unresolved;
    EXPECT_EQ(collection->requests[i].folder_path, expected[i].first) << i;
    // The document uses no variables, so an empty map is enough and iteration_variables is not
    // needed.
    EXPECT_EQ(build_request(collection->requests[i], {}, unresolved)->headers, expected[i].second) << i;
  }
  // Each folder is listed once, a parent before the folders inside it, including those whose auth
  // is inherited or switched off.
  EXPECT_EQ(collection->folder_names, (std::vector<std::string>{"Outer", "Inner", "Open"}));
}

TEST(RequestBuilding, FormDataSendsTextFieldsAndReportsFiles) {
  Sent sent =
      build_first(one_request(R"({"method":"POST","url":"http://h","body":{"mode":"formdata","formdata":[
      {"key":"name","value":"{{who}}","type":"text"},
      {"key":"avatar","src":"/tmp/a.png","type":"file"},
      {"key":"off","value":"x","disabled":true},
      {"key":"meta","value":"{}","type":"text","contentType":"application/json"}]}})"),
                  with_sources({}, {}, {{"who", "Ann"}}));
  // The multipart Content-Type is the only header expected. ASSERT, since the next line reads the
  // first element.
  ASSERT_EQ(sent.request.headers.size(), 1u);
  const std::string& type = sent.request.headers[0].value;
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  // The boundary is random, so it is taken from the header and then looked for in the body. This
  // also proves that both use the same one. The first "=" in the value is the one after
  // "boundary".
  const std::string boundary = type.substr(type.find('=') + 1);
  // Compared byte for byte. Each delimiter is "--" and the boundary, and the last one has "--"
  // behind it as well. The file field and the disabled field leave no part, and only "meta", which
  // names a type, gets a Content-Type line.
  EXPECT_EQ(sent.request.body, "--" + boundary +
                                   "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nAnn\r\n"
                                   "--" +
                                   boundary +
                                   "\r\nContent-Disposition: form-data; name=\"meta\"\r\n"
                                   "Content-Type: application/json\r\n\r\n{}\r\n"
                                   "--" +
                                   boundary + "--\r\n");
  // Only the file is reported. The disabled field is not, as the collection does not ask for it to
  // be sent.
  EXPECT_EQ(sent.request.skipped, (std::vector<std::string>{"file field 'avatar'"}));
}

// The boundary is the body's own: a JSON Content-Type the collection gives every request gives way.
TEST(RequestBuilding, FormDataIsMultipartUnderAnyContentType) {
  Sent sent = build_first(one_request(R"({"method":"POST","url":"http://h",
      "header":[{"key":"content-type","value":"application/json"},{"key":"A","value":"1"}],
      "body":{"mode":"formdata","formdata":[{"key":"k","value":"v"}]}})"));
  // The collection gives two headers and the body adds one, so two are left only if the JSON type
  // was removed.
  ASSERT_EQ(sent.request.headers.size(), 2u);
  // "A" was the second header and has moved to the front; the multipart type is pushed behind it
  // after the old one is removed.
  EXPECT_EQ(sent.request.headers[0], (KeyValue{"A", "1"}));
  EXPECT_TRUE(sent.request.headers[1].value.starts_with("multipart/form-data; boundary="))
      << sent.request.headers[1].value;
}

// Signed over what goes out; the signature itself is checked against AWS's examples in aws_signature_test.
TEST(RequestBuilding, AwsV4SignsTheRequest) {
  Sent sent =
      build_first(one_request(R"({"method":"POST","url":"https://h/p?q=1","body":{"mode":"raw","raw":"x"},
      "auth":{"type":"awsv4","awsv4":[{"key":"accessKey","value":"{{ak}}"},{"key":"secretKey","value":"s"},
      {"key":"region","value":"eu-west-1"},{"key":"service","value":"s3"}]}})"),
                  with_sources({}, {}, {{"ak", "AK"}}));
  // The Content-Type comes from the raw body, the other two from signing. Their order follows the
  // order of the build steps.
  ASSERT_EQ(sent.request.headers.size(), 3u);
  EXPECT_EQ(sent.request.headers[0], (KeyValue{"Content-Type", "text/plain"}));
  EXPECT_EQ(sent.request.headers[1].key, "X-Amz-Date");
  EXPECT_EQ(sent.request.headers[2].key, "Authorization");
  // The check stops after "AK/", because the date that follows comes from the clock. It also shows
  // that {{ak}} was resolved before it was used in the header.
  EXPECT_TRUE(sent.request.headers[2].value.starts_with("AWS4-HMAC-SHA256 Credential=AK/"))
      << sent.request.headers[2].value;
  // content-type stands among the signed headers, although the collection gives no such header:
  // the default was added before signing. If the request were signed before its body is applied,
  // it would be missing here.
  EXPECT_NE(sent.request.headers[2].value.find(
                "/eu-west-1/s3/aws4_request, SignedHeaders=content-type;host;x-amz-date, "),
            std::string::npos);
  // apply_auth has an empty branch for awsv4. Without that branch the type would be reported as
  // skipped, even though the request is signed later.
  EXPECT_TRUE(sent.request.skipped.empty());
}

// Signed over what goes out, with the collection's timestamp and nonce when it gives them; the signature
// itself is checked against RFC 5849 in oauth1_signature_test.
TEST(RequestBuilding, OAuth1SignsTheRequest) {
  // Not valid JSON until ADD is replaced by `with`. Inside this test the name hides the helper
  // function `auth`.
  const std::string auth = R"("auth":{"type":"oauth1","oauth1":[{"key":"consumerKey","value":"ck"},
      {"key":"consumerSecret","value":"cs"},{"key":"signatureMethod","value":"HMAC-SHA256"},
      {"key":"timestamp","value":"1"},{"key":"nonce","value":"n"},{"key":"addParamsToHeader","value":ADD}]})";
  // Puts a JSON literal without quotes in the place of ADD, so the parameter is a boolean in the
  // document. sign_request compares it with the text "false", so this also covers the way from a
  // boolean to text.
  auto with = [&](std::string add) {
    std::string text = auth;
    text.replace(text.find("ADD"), 3, add);
    return one_request(R"({"url":"http://h/p?a=1",)" + text + "}");
  };
  Sent header = build_first(with("true"));
  ASSERT_EQ(header.request.headers.size(), 1u);
  // Timestamp and nonce are given, so all up to the opening quote of the signature is known. The
  // document gives no version, so "1.0" is the default from sign_request.
  EXPECT_TRUE(header.request.headers[0].value.starts_with(
      R"(OAuth oauth_consumer_key="ck",oauth_signature_method="HMAC-SHA256",oauth_timestamp="1",oauth_nonce="n",)"
      R"(oauth_version="1.0",oauth_signature=")"))
      << header.request.headers[0].value;
  Sent query = build_first(with("false"));
  // With addParamsToHeader false, the parameters go into the URL and no Authorization header is
  // left.
  EXPECT_TRUE(query.request.headers.empty());
  // The URL already has a query, so the first parameter is joined with "&". The parameters stand
  // in the order in which the header lists them.
  EXPECT_TRUE(query.request.url.starts_with(
      "http://h/p?a=1&oauth_consumer_key=ck&oauth_signature_method=HMAC-SHA256&"))
      << query.request.url;
  Sent rsa = build_first(one_request(
      R"({"url":"http://h","auth":{"type":"oauth1","oauth1":[{"key":"signatureMethod","value":"RSA-SHA1"}]}})"));
  // The method is named along with the auth type, because oauth1 itself is supported and only this
  // way of signing is not.
  EXPECT_EQ(rsa.request.skipped, (std::vector<std::string>{"auth type 'oauth1' (RSA-SHA1)"}));
}

TEST(RequestBuilding, ScriptsOfTheRequestAndItsParentsAreListed) {
  // The three places where scripts can stand are all used: the collection has a test script, the
  // folder F a prerequest of blank lines only, and request "a" a prerequest given as one string
  // instead of a list of lines.
  const std::string document = R"j({"info":{"name":"C"},
    "event":[{"listen":"test","script":{"exec":["console.log('x')"]}}],
    "item":[
      {"name":"F","event":[{"listen":"prerequest","script":{"exec":["  ",""]}}],"item":[
        {"name":"a","event":[{"listen":"prerequest","script":{"exec":"var a = 1;"}}],
         "request":{"url":"http://h"}},
        {"name":"b","request":{"url":"http://h"}}]}]})j";
  auto collection = read_runnable_collection(document);
  ASSERT_TRUE(collection.has_value());
  ASSERT_EQ(collection->requests.size(), 2u);
  // "prerequest" comes from the request itself, "test" from the collection two levels up.
  EXPECT_EQ(collection->requests[0].scripts, (std::vector<std::string>{"prerequest", "test"}));
  // The folder's blank prerequest does not count as a script, or it would be listed here, since
  // "b" has none of its own.
  EXPECT_EQ(collection->requests[1].scripts, (std::vector<std::string>{"test"}));
}

TEST(RequestBuilding, DocumentErrors) {
  // Only the start is compared, because what follows depends on the JSON parser.
  EXPECT_TRUE(read_runnable_collection("{").error().starts_with("Invalid JSON format: "));
  // Valid JSON, but not an object, so it gets a message of its own rather than the one for
  // unreadable text.
  EXPECT_EQ(read_runnable_collection("[]").error(), "a collection is a JSON object");
  // An object without any members is accepted: the collection gets a default name and holds no
  // requests, which is not an error.
  auto empty = read_runnable_collection("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->name, "Untitled Collection");
  EXPECT_TRUE(empty->requests.empty());
}

}  // namespace
}  // namespace velmora::collection
