#pragma once
// AWS Signature Version 4 of a request, as the desktop app's awsv4 auth signs it: the date, the session
// token and the Authorization headers, signed with HMAC-SHA256 over the canonical request.
#include "collection/run_model.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::collection {

struct AwsKeys {
  std::string access_key;
  std::string secret_key;
  std::string region;   // "us-east-1" when empty
  std::string service;  // "execute-api" when empty
  std::string session_token;
};

// The signing key of a day (YYYYMMDD), region and service: raw bytes.
std::string aws_signing_key(std::string_view secret_key, std::string_view date, std::string_view region,
                            std::string_view service);

// The headers to add to a request (X-Amz-Date, X-Amz-Security-Token when a session token is given,
// Authorization). `url` is the request's encoded URL; `headers` those it sends already: Content-Type and
// X-Amz-* ones are signed with Host and the date.
std::vector<KeyValue> aws_v4_headers(const AwsKeys& keys, std::string_view method, std::string_view url,
                                     const std::vector<KeyValue>& headers, std::string_view body,
                                     std::chrono::system_clock::time_point at);

}  // namespace velmora::collection
