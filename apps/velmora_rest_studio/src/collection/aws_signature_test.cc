// Known answers from AWS's published Signature Version 4 examples (the IAM ListUsers request and the
// signing key of its documentation), with their example credentials.
#include "collection/aws_signature.h"
#include "collection/signing.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velmora::collection {
namespace {

constexpr const char* example_secret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";

TEST(AwsSignature, SigningKeyOfTheDocumentation) {
  // The key is raw bytes, hence the hex form for comparing.
  EXPECT_EQ(hex_of(aws_signing_key(example_secret, "20120215", "us-east-1", "iam")),
            "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

TEST(AwsSignature, ListUsersExample) {
  using namespace std::chrono;
  // The sum has no seconds, which gives the timestamp 20150830T123600Z and the scope date
  // 20150830.
  const auto at = sys_days(year(2015) / August / 30) + hours(12) + minutes(36);
  auto headers =
      aws_v4_headers({"AKIDEXAMPLE", example_secret, "us-east-1", "iam", ""}, "GET",
                     "https://iam.amazonaws.com/?Action=ListUsers&Version=2010-05-08",
                     {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}}, "", at);
  // With an empty session token only the date and Authorization headers are added.
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0], (KeyValue{"X-Amz-Date", "20150830T123600Z"}));
  // The signature covers every input at once: a change in the query order, the header order, the
  // empty body's digest or the scope would alter it. Content-Type is signed though the caller
  // sends it, and is not returned.
  EXPECT_EQ(headers[1],
            (KeyValue{"Authorization",
                      "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_request, "
                      "SignedHeaders=content-type;host;x-amz-date, "
                      "Signature=5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7"}));
}

// The current time makes the signature differ from run to run, so only the part before it is
// compared.
TEST(AwsSignature, SessionTokenIsSentAndSigned) {
  // The empty region and service must fall back to us-east-1 and execute-api.
  auto headers = aws_v4_headers({"AK", "SK", "", "", "token"}, "POST", "http://h:8080/p?b=2&a=1", {}, "x",
                                std::chrono::system_clock::now());
  ASSERT_EQ(headers.size(), 3u);
  // The token precedes Authorization, as it has to be in place before the signing.
  EXPECT_EQ(headers[1], (KeyValue{"X-Amz-Security-Token", "token"}));
  EXPECT_NE(headers[2].value.find("/us-east-1/execute-api/aws4_request, SignedHeaders=host;x-amz-date;"
                                  "x-amz-security-token, Signature="),
            std::string::npos)
      << headers[2].value;
}

}  // namespace
}  // namespace velmora::collection
