// `request -u`, `--digest` and `--bearer` against a loopback server that checks the credentials it gets
// (digest computed here with OpenSSL's MD5); the password asked for on a pseudo-terminal without echo;
// and no credential in any output.
#include "main/program_test.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

std::string md5_hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    constexpr char digits[] = "0123456789abcdef";
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0xF];
  }
  return hex;
}

// The fields of `Digest a="b", c=d, …`.
std::map<std::string, std::string> digest_fields(std::string_view header) {
  std::map<std::string, std::string> fields;
  header.remove_prefix(std::min(header.size(), std::string_view("Digest ").size()));
  while (!header.empty()) {
    while (header.starts_with(' ') || header.starts_with(',')) header.remove_prefix(1);
    std::size_t equals = header.find('=');
    if (equals == std::string_view::npos) break;
    std::string name(header.substr(0, equals));
    header.remove_prefix(equals + 1);
    std::string value;
    if (header.starts_with('"')) {
      std::size_t end = header.find('"', 1);
      value = std::string(header.substr(1, end - 1));
      header.remove_prefix(std::min(header.size(), end + 1));
    } else {
      std::size_t end = header.find(',');
      value = std::string(header.substr(0, end));
      header.remove_prefix(end == std::string_view::npos ? header.size() : end);
    }
    fields[name] = value;
  }
  return fields;
}

// Digest authentication (RFC 7616, MD5 with qop=auth) for bob with password "pa:ss".
Reply digest_guard(const SeenRequest& r) {
  const std::string realm = "velmora", nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  auto challenge = reply(401, "",
                         {{"WWW-Authenticate", "Digest realm=\"" + realm + "\", qop=\"auth\", nonce=\"" +
                                                   nonce + "\", algorithm=MD5"}});
  std::string given = r.value("authorization");
  if (!given.starts_with("Digest ")) return challenge;
  auto f = digest_fields(given);
  std::string ha1 = md5_hex("bob:" + realm + ":pa:ss");
  std::string ha2 = md5_hex(r.method + ":" + f["uri"]);
  std::string expected = md5_hex(ha1 + ":" + nonce + ":" + f["nc"] + ":" + f["cnonce"] + ":auth:" + ha2);
  bool good = f["username"] == "bob" && f["realm"] == realm && f["nonce"] == nonce && f["uri"] == r.target &&
              f["qop"] == "auth" && f["response"] == expected;
  return good ? reply(200, "welcome") : challenge;
}

TEST(RequestCredentials, BasicDigestAndBearer) {
  LoopbackServer server([](const SeenRequest& r) {
    if (r.target == "/digest") return digest_guard(r);
    return reply(200, "auth: " + r.value("authorization"));
  });
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string body;  // what the server answered
  };
  const Case cases[] = {
      {{"-u", "bob:pa:ss"}, "/basic", "auth: Basic Ym9iOnBhOnNz"},  // bob:pa:ss
      {{"--user", "bob:"}, "/basic", "auth: Basic Ym9iOg=="},       // bob:
      {{"-u", "bob"}, "/basic", "auth: Basic Ym9iOg=="},            // no terminal: an empty password
      {{"--bearer", "t0k.en"}, "/bearer", "auth: Bearer t0k.en"},
      {{"-u", "bob:pa:ss", "--digest"}, "/digest", "welcome"},
      {{"-u", "bob:pa:ss", "--digest", "-m", "put", "-d", "x"}, "/digest", "welcome"},
  };
  // Each with the report, --json, and both with -v (the exchange shows the request heads).
  const std::vector<std::string> modes[] = {{}, {"--json"}, {"-v"}, {"--json", "-v"}};
  for (const auto& c : cases) {
    for (const auto& mode : modes) {
      std::vector<std::string> args{VELMORA_BINARY, "request"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.insert(args.end(), mode.begin(), mode.end());
      args.push_back(server.url(c.path));
      auto run = run_program(args, "", {"NO_COLOR=1"});
      EXPECT_EQ(run.exit_code, 0) << c.args.front() << " " << c.path << "\n" << run.err;
      EXPECT_NE(run.out.find(c.body), std::string::npos) << run.out;
      // The answer echoes the header back; nothing else of the output holds a credential.
      std::string output = run.out + run.err;
      std::size_t echoed = output.find(c.body);
      if (echoed != std::string::npos) output.erase(echoed, c.body.size());
      for (const std::string secret : {"pa:ss", "Ym9i", "t0k.en"})
        EXPECT_EQ(output.find(secret), std::string::npos) << secret << " shown:\n" << run.out << run.err;
    }
  }
  // A digest exchange is two requests: the challenge, then the answer.
  std::size_t digests = 0;
  for (const SeenRequest& seen : server.requests()) digests += seen.target == "/digest";
  EXPECT_EQ(digests, 16u);

  auto wrong = run_program({VELMORA_BINARY, "request", "-u", "bob:wrong", "--digest", server.url("/digest")},
                           "", {"NO_COLOR=1"});
  EXPECT_EQ(wrong.exit_code, 0);
  EXPECT_NE(wrong.out.find("Status  : 401 Unauthorized"), std::string::npos) << wrong.out;

  auto both = run_program({VELMORA_BINARY, "request", "-u", "a:b", "--bearer", "t", server.url("/")}, "",
                          {"NO_COLOR=1"});
  EXPECT_EQ(both.exit_code, 2);
  EXPECT_TRUE(both.err.starts_with(
      "error: the argument '--bearer <TOKEN>' cannot be used with '--user <USER[:PASSWORD]>'"))
      << both.err;
}

// libcurl's authentication goes to the host asked for, not to another one a redirect leads to.
TEST(RequestCredentials, NotSentToAnotherHostARedirectLeadsTo) {
  std::uint16_t port = 0;
  LoopbackServer server([&port](const SeenRequest& r) {
    if (r.target == "/hop")
      return reply(302, "", {{"Location", "http://localhost:" + std::to_string(port) + "/landed"}});
    return reply(200, "landed");
  });
  port = server.port();
  for (const std::vector<std::string> credentials :
       {std::vector<std::string>{"-u", "bob:pw"}, {"--bearer", "tok"}}) {
    std::vector<std::string> args{VELMORA_BINARY, "request"};
    args.insert(args.end(), credentials.begin(), credentials.end());
    args.push_back(server.url("/hop"));
    std::size_t before = server.requests().size();
    auto run = run_program(args, "", {"NO_COLOR=1"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), before + 2);
    EXPECT_TRUE(seen[before].has("authorization")) << seen[before].head;
    EXPECT_EQ(seen[before + 1].target, "/landed");
    EXPECT_FALSE(seen[before + 1].has("authorization")) << seen[before + 1].head;
  }
}

TEST(RequestCredentials, PasswordAskedOnTheTerminalWithoutEcho) {
  LoopbackServer server([](const SeenRequest& r) { return reply(200, "auth: " + r.value("authorization")); });
  auto run = testing::run_on_terminal({VELMORA_BINARY, "request", "-u", "bob", server.url("/")},
                                      "Enter host password for user 'bob':", "s3cret\n", {"NO_COLOR=1"});
  EXPECT_EQ(run.exit_code, 0) << run.shown;
  EXPECT_NE(run.shown.find("Enter host password for user 'bob':"), std::string::npos) << run.shown;
  EXPECT_EQ(run.shown.find("s3cret"), std::string::npos) << "echoed:\n" << run.shown;
  ASSERT_EQ(server.requests().size(), 1u) << run.shown;
  EXPECT_EQ(server.requests()[0].value("authorization"), "Basic Ym9iOnMzY3JldA==");  // bob:s3cret
}

}  // namespace
}  // namespace velmora::cli
