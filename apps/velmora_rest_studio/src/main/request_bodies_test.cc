// The body options of `request` beyond -d: --json-data, multipart forms (-F, --form-string) and
// --data-urlencode, run through the program against a loopback server that records the bytes it gets.
#include "main/program_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

using namespace std::string_literals;

struct TempDir {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("velmora-bodies-" + std::to_string(getpid()));
  TempDir() { std::filesystem::create_directories(path); }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
    return (path / name).string();
  }
};

// The request the server saw for a run of `request` with these arguments (the URL last).
SeenRequest sent(const LoopbackServer& server, std::vector<std::string> args,
                 const std::string& stdin_text = "") {
  args.insert(args.begin(), {VELMORA_BINARY, "request"});
  args.push_back(server.url("/in"));
  std::size_t before = server.requests().size();
  auto run = run_program(args, stdin_text, {"NO_COLOR=1"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  auto seen = server.requests();
  if (seen.size() != before + 1) {
    ADD_FAILURE() << "no request reached the server: " << run.err;
    return {};
  }
  return seen.back();
}

int count_of(const SeenRequest& seen, std::string_view name) {
  return static_cast<int>(
      std::ranges::count_if(seen.headers, [&](const auto& h) { return h.first == name; }));
}

TEST(RequestBodies, JsonData) {
  LoopbackServer server([](const SeenRequest&) { return testing::reply(200, "{}"); });
  struct Case {
    std::vector<std::string> args;
    std::string method, content_type, accept;
  };
  const Case cases[] = {
      {{"--json-data", R"({"a":1})"}, "POST", "application/json", "application/json"},
      {{"-j", R"({"a":1})", "-m", "put"}, "PUT", "application/json", "application/json"},
      {{"-j", R"({"a":1})", "-H", "Content-Type: application/vnd.api+json", "-H", "Accept: */*"},
       "POST",
       "application/vnd.api+json",
       "*/*"},
  };
  for (const auto& c : cases) {
    SeenRequest seen = sent(server, c.args);
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.body, R"({"a":1})");
    EXPECT_EQ(seen.value("content-type"), c.content_type);
    EXPECT_EQ(seen.value("accept"), c.accept);
    EXPECT_EQ(count_of(seen, "content-type"), 1) << seen.head;
    EXPECT_EQ(count_of(seen, "accept"), 1) << seen.head;
  }
  // -d alone keeps its meaning: the method as given (GET by default) and no type.
  SeenRequest plain = sent(server, {"-d", R"({"a":1})"});
  EXPECT_EQ(plain.method, "GET");
  EXPECT_EQ(plain.body, R"({"a":1})");
  EXPECT_FALSE(plain.has("content-type"));
}

// Every part as libcurl frames it, compared byte for byte with the body the server received.
TEST(RequestBodies, MultipartFormWithFiles) {
  LoopbackServer server([](const SeenRequest&) { return testing::reply(200, "ok"); });
  TempDir dir;
  const std::string binary = "\x00\x01\r\n--not a boundary\r\n\xff\xfe"s;
  const std::string upload = dir.file("data.bin", binary);
  const std::string json = dir.file("doc.json", R"({"k":"v"})");
  const std::string inline_text = dir.file("inline.txt", "from a file\n");

  SeenRequest seen = sent(server, {"-F", "text=plain value", "-F", "upload=@" + upload, "--form-string",
                                   "literal=@not-a-file;type=x", "-F",
                                   "typed=@" + json + ";type=application/json;filename=renamed.json", "-F",
                                   "inline=<" + inline_text, "-F", "semi=a;b;type=text/x-note"});
  EXPECT_EQ(seen.method, "POST");
  const std::string content_type = seen.value("content-type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(content_type.starts_with(prefix)) << seen.head;
  const std::string boundary = "--" + content_type.substr(prefix.size());
  auto part = [&](const std::string& disposition, const std::string& type, const std::string& bytes) {
    return boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n" +
           (type.empty() ? "" : "Content-Type: " + type + "\r\n") + "\r\n" + bytes + "\r\n";
  };
  const std::string expected =
      part("name=\"text\"", "", "plain value") +
      part("name=\"upload\"; filename=\"data.bin\"", "application/octet-stream", binary) +
      part("name=\"literal\"", "", "@not-a-file;type=x") +
      part("name=\"typed\"; filename=\"renamed.json\"", "application/json", R"({"k":"v"})") +
      part("name=\"inline\"", "", "from a file\n") + part("name=\"semi\"", "text/x-note", "a;b") + boundary +
      "--\r\n";
  EXPECT_TRUE(seen.body == expected) << seen.body;
  EXPECT_EQ(seen.value("content-length"), std::to_string(expected.size()));
  EXPECT_FALSE(seen.has("expect"));

  // -m keeps its say, and a typed multipart Content-Type keeps its subtype.
  SeenRequest put = sent(server, {"-m", "PUT", "-H", "Content-Type: multipart/mixed", "-F", "a=1"});
  EXPECT_EQ(put.method, "PUT");
  EXPECT_TRUE(put.value("content-type").starts_with("multipart/mixed; boundary=")) << put.head;
  EXPECT_NE(put.body.find("name=\"a\"\r\n\r\n1\r\n"), std::string::npos) << put.body;
}

TEST(RequestBodies, UrlEncodedPieces) {
  LoopbackServer server([](const SeenRequest&) { return testing::reply(200, "ok"); });
  TempDir dir;
  const std::string file = dir.file("q.txt", "two words&more\n");
  SeenRequest seen = sent(server,
                          {"--data-urlencode", "q=a b&c=d", "--data-urlencode", "=x/y", "--data-urlencode",
                           "plain é", "--data-urlencode", "f@" + file, "--data-urlencode", "@-"},
                          "in");
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, "q=a%20b%26c%3Dd&x%2Fy&plain%20%C3%A9&f=two%20words%26more%0A&in");
  EXPECT_EQ(seen.value("content-type"), "application/x-www-form-urlencoded");

  SeenRequest typed =
      sent(server, {"--data-urlencode", "a=1", "-H", "Content-Type: text/plain", "-m", "patch"});
  EXPECT_EQ(typed.method, "PATCH");
  EXPECT_EQ(typed.body, "a=1");
  EXPECT_EQ(typed.value("content-type"), "text/plain");
  EXPECT_EQ(count_of(typed, "content-type"), 1);
}

}  // namespace
}  // namespace velmora::cli
