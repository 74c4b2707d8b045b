// What reaches a server for a collection's requests, byte for byte where the desktop app's runner fixes
// the bytes: methods as written, the URL's encoding and repairs, empty bodies and the multipart label.
#include "collection/collection_run.h"
#include "collection/request_building.h"
#include "executor/executor.h"
#include "executor/request_url.h"
#include "main/input_file.h"
#include "runtime/runtime.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora::collection {
namespace {

using velmora::testing::LoopbackServer;
using velmora::testing::reply;
using velmora::testing::SeenRequest;

// Opened as binary so that line breaks are not translated, since the bodies are compared byte for
// byte. A file that cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One request as the server should see it. An empty content_type demands that the header is
// absent; an empty body or content_length is checked less strictly, as the loop below shows.
struct Expected {
  std::string method;
  std::string target;
  std::string content_length;  // "" when none goes out
  std::string content_type;    // its start; "" when none goes out
  std::string body;
};

TEST(CollectionWire, RequestsGoOutAsTheDesktopAppSendsThem) {
  LoopbackServer server([](const SeenRequest&) { return reply(200, "ok"); });
  auto collection = read_runnable_collection(
      read_file(std::string(VELMORA_FIXTURES_DIR) + "/run/wire.postman_collection.json"));
  // ASSERT rather than EXPECT, because the collection is dereferenced below.
  ASSERT_TRUE(collection.has_value()) << collection.error();
  RunSettings settings;
  // The server's port is known only once it runs, so the fixture's URLs take their base from a
  // variable given here.
  settings.overrides = {{"base", "http://127.0.0.1:" + std::to_string(server.port())}};
  static executor::HttpClient client = executor::build_http_client();
  auto report = runtime::block_on(run_collection(client, *collection, settings));
  ASSERT_TRUE(report.has_value()) << report.error();

  // In the order of the fixture's requests. The rows pin down that "/cache/./item" keeps its dot
  // segment, that an unusual method such as POSTMAN can carry a body, that an empty POST, PATCH or
  // PUT announces a length of 0 while an empty DELETE announces none, and that "é" goes out as its
  // two UTF-8 bytes, "%C3%A9".
  const std::vector<Expected> expected{
      {"PURGE", "/cache/./item", "", "", ""},
      {"PROPFIND", "/dav/", "", "", ""},
      {"POSTMAN", "/c", "1", "text/plain", "x"},
      {"POST", "/e", "0", "", ""},
      {"PATCH", "/p", "0", "", ""},
      {"DELETE", "/x", "", "", ""},
      {"PUT", "/d", "0", "", ""},
      {"GET", "/q?a=1&b=two%20words", "", "", ""},
      {"GET", "/a%20b/%7Bx%7D/%3Cy%3E?q=%221%22&r=%C3%A9", "", "", ""},
      {"GET", "/r?x=1&y=2", "", "", ""},
      {"POST", "/f", "", "multipart/form-data; boundary=", ""},
  };
  auto seen = server.requests();
  // The loop pairs outcome, expectation and seen request by index, so one request too many or too
  // few would shift every later row.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(report->requests[i].name);
    EXPECT_TRUE(report->requests[i].passed) << report->requests[i].error;
    EXPECT_EQ(report->requests[i].method, expected[i].method);
    EXPECT_EQ(seen[i].method, expected[i].method);
    EXPECT_EQ(seen[i].target, expected[i].target);
    // The multipart POST does carry a body, whose length is not fixed in the table, so a POST
    // without an expected length is left unchecked; for other methods the header must be absent.
    if (!expected[i].content_length.empty())
      EXPECT_EQ(seen[i].value("content-length"), expected[i].content_length);
    else if (seen[i].method != "POST")
      EXPECT_FALSE(seen[i].has("content-length"));
    // Only the start is compared because the multipart boundary is not known beforehand. Every
    // string starts with "", so the next check is the one that tells an absent header from an
    // unexpected one.
    EXPECT_TRUE(seen[i].value("content-type").starts_with(expected[i].content_type)) << seen[i].head;
    if (expected[i].content_type.empty()) EXPECT_FALSE(seen[i].has("content-type")) << seen[i].head;
    if (!expected[i].body.empty()) EXPECT_EQ(seen[i].body, expected[i].body);
  }
}

// Digest is answered by libcurl once the server has challenged; a cookie one response sets goes with the
// run's later requests, and only with that run's.
TEST(CollectionWire, DigestAndTheRunsCookieJar) {
  LoopbackServer server([](const SeenRequest& seen) {
    // Only the first, unauthenticated try is challenged; the answer to the challenge carries an
    // authorization header and falls through to the 200 at the end.
    if (seen.target == "/digest" && !seen.has("authorization"))
      return reply(401, "", {{"WWW-Authenticate", R"(Digest realm="r", nonce="n1", qop="auth")"}});
    if (seen.target == "/login") return reply(200, "in", {{"Set-Cookie", "session=s1; Path=/"}});
    return reply(200, "ok");
  });
  auto collection = read_runnable_collection(R"({"info":{"name":"C"},"item":[
      {"name":"digest","request":{"url":"{{base}}/digest","auth":{"type":"digest","digest":[
        {"key":"username","value":"ann"},{"key":"password","value":"{{password}}"}]}}},
      {"name":"before","request":{"url":"{{base}}/before"}},
      {"name":"login","request":{"url":"{{base}}/login"}},
      {"name":"after","request":{"url":"{{base}}/after"}}]})");
  ASSERT_TRUE(collection.has_value()) << collection.error();
  RunSettings settings;
  settings.overrides = {{"base", "http://127.0.0.1:" + std::to_string(server.port())}, {"password", "pw"}};
  // Both runs share this client, so a cookie kept by the client instead of the run would show up
  // in the second round.
  static executor::HttpClient client = executor::build_http_client();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // The server keeps the requests of both rounds; this count marks where the current round
    // begins, and the erase below drops the earlier ones.
    const std::size_t before = server.requests().size();
    auto report = runtime::block_on(run_collection(client, *collection, settings));
    ASSERT_TRUE(report.has_value()) << report.error();
    for (const RequestOutcome& outcome : report->requests) EXPECT_TRUE(outcome.passed) << outcome.name;
    EXPECT_TRUE(report->requests[0].skipped.empty());
    auto seen = server.requests();
    seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(before));
    // Four requests in the collection, five on the wire, since the digest one is sent twice: 0 is
    // challenged, 1 answers, then 2 is "before", 3 "login" and 4 "after".
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_FALSE(seen[0].has("authorization"));
    // Compared up to the uri only, because the fields that follow include a client nonce and a
    // response hash that change from one exchange to the next.
    EXPECT_TRUE(seen[1]
                    .value("authorization")
                    .starts_with(R"(Digest username="ann", realm="r", nonce="n1", uri="/digest")"))
        << seen[1].value("authorization");
    EXPECT_FALSE(seen[2].has("cookie"));  // a new run starts with an empty jar
    EXPECT_EQ(seen[4].value("cookie"), "session=s1");
  }
}

// File parts and file bodies are read from the working directory; a file outside it (unless allowed) or
// one that cannot be read fails its request, unsent, with the reason.
TEST(CollectionWire, FilesAreSentFromTheWorkingDirectory) {
  LoopbackServer server([](const SeenRequest&) { return reply(200, "ok"); });
  const std::string directory = std::string(VELMORA_FIXTURES_DIR) + "/run";
  auto collection = read_runnable_collection(read_file(directory + "/files.postman_collection.json"));
  ASSERT_TRUE(collection.has_value()) << collection.error();
  static executor::HttpClient client = executor::build_http_client();
  for (bool allow_outside : {false, true}) {
    SCOPED_TRACE(allow_outside ? "outside allowed" : "inside only");
    RunSettings settings;
    settings.overrides = {{"base", "http://127.0.0.1:" + std::to_string(server.port())},
                          {"name", "hello.txt"}};
    // The working directory, whether files outside it may be read, and the function that reads
    // them.
    settings.files = {directory, allow_outside,
                      [](const std::filesystem::path& path) { return cli::read_file_bytes(path); }};
    const std::size_t before = server.requests().size();
    auto report = runtime::block_on(run_collection(client, *collection, settings));
    ASSERT_TRUE(report.has_value()) << report.error();
    ASSERT_EQ(report->requests.size(), 4u);
    auto seen = server.requests();
    seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(before));
    // The collection has four requests and the one with the missing file is never sent. The one
    // with the file outside the directory is sent only when allowed, so 3 or 2 arrive, and seen[2]
    // exists only in the allowed round.
    ASSERT_EQ(seen.size(), allow_outside ? 3u : 2u);

    const std::string type = seen[0].value("content-type");
    ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
    // The boundary is taken from the header that was sent, so the body can be compared whole and
    // must use the same one.
    const std::string boundary = type.substr(type.find('=') + 1);
    // The file's own line feed stays in the part, and the CRLF after it belongs to the delimiter,
    // hence "hello\n\r\n--". The last delimiter ends in two more dashes.
    EXPECT_EQ(seen[0].body, "--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n--" +
                                boundary +
                                "\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"hello.txt\"\r\n"
                                "Content-Type: text/plain\r\n\r\nhello\n\r\n--" +
                                boundary + "--\r\n");
    EXPECT_TRUE(report->requests[0].skipped.empty());
    EXPECT_EQ(seen[1].method, "PUT");
    EXPECT_EQ(seen[1].body, "hello\n");
    // A file as the whole body gets no content type, unlike the file part above, which is labelled
    // text/plain.
    EXPECT_FALSE(seen[1].has("content-type"));

    const RequestOutcome& outside = report->requests[2];
    // The same request passes or fails by the setting alone, and the refusal must name the file as
    // the collection writes it.
    EXPECT_EQ(outside.passed, allow_outside) << outside.error;
    if (allow_outside)
      EXPECT_EQ(seen[2].body, read_file(std::string(VELMORA_FIXTURES_DIR) + "/junit.xsd"));
    else
      EXPECT_TRUE(
          outside.error.starts_with("file body: file '../junit.xsd' is outside the working directory"))
          << outside.error;
    const RequestOutcome& missing = report->requests[3];
    EXPECT_FALSE(missing.passed);
    // The failure comes from reading the file, before anything is sent, so there is no response in
    // either round.
    EXPECT_FALSE(missing.response.has_value());
    EXPECT_TRUE(missing.error.starts_with("file field 'doc': cannot read file 'files/missing.txt': "))
        << missing.error;
  }
}

// Collections met in practice build into URLs the client takes. A variable the collection leaves to an
// environment is given a value: a base URL where the URL starts with it, a word elsewhere.
TEST(CollectionWire, CollectionsMetInPracticeBuildSendableUrls) {
  // These collections lie outside the fixtures, so the test is skipped, not failed, where the
  // directory is absent.
  const std::filesystem::path directory = VELMORA_COLLECTIONS_DIR;
  if (!std::filesystem::is_directory(directory))
    GTEST_SKIP() << "no collections at " << directory.string() << " (../shared/collections is absent)";
  std::size_t built = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (!entry.path().string().ends_with(".postman_collection.json")) continue;
    SCOPED_TRACE(entry.path().filename().string());
    auto collection = read_runnable_collection(read_file(entry.path()));
    if (!collection) continue;  // not every file there is meant to be read
    VariableMap variables = iteration_variables(*collection, {}, 0);
    for (const RunRequest& request : collection->requests) {
      const std::string typed = typed_url(request);
      if (typed.empty()) continue;  // nothing to send to
      // Each request gets its own copy, so values made up for one do not leak into the next.
      VariableMap given = variables;
      std::set<std::string> unresolved;
      // The first build finds out which names have no value; the rounds below supply them and
      // build again.
      auto sent = build_request(request, given, unresolved);
      // Nested references ("{{host.{{one}}}}") name another variable once the inner one has a value.
      for (int round = 0; round < 4 && sent && !unresolved.empty(); ++round) {
        // try_emplace leaves a value that is already there alone. For "{{host}}/{{id}}" host gets
        // the base URL and id gets "v".
        for (const std::string& name : unresolved)
          given.try_emplace(name, typed.starts_with("{{" + name + "}}") ? "http://127.0.0.1" : "v");
        // Emptied before each build so that the loop ends once a build reports no name, or after
        // four rounds.
        unresolved.clear();
        sent = build_request(request, given, unresolved);
      }
      if (!sent) continue;
      auto parsed = executor::parse_request_url(sent->url, true);
      EXPECT_TRUE(parsed.has_value()) << request.name << ": builder error for " << sent->url;
      ++built;
    }
  }
  // Without this the test would pass even if every file or request had been passed over.
  EXPECT_GT(built, 0u);
}

}  // namespace
}  // namespace velmora::collection
