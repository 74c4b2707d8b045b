#pragma once
// OAuth 1.0 signatures (RFC 5849) as the desktop app's oauth1 auth makes them: HMAC-SHA1, HMAC-SHA256,
// HMAC-SHA512 or PLAINTEXT over the request's method, URL, query and form parameters.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::collection {

struct OAuth1Keys {
  std::string consumer_key;
  std::string consumer_secret;
  std::string token;
  std::string token_secret;
  std::string signature_method;  // "HMAC-SHA1" when empty
  std::string timestamp;         // seconds since the epoch
  std::string nonce;
  std::string version;  // none when empty
  std::string realm;    // none when empty
};

// The oauth_* parameters in the order they are sent, oauth_signature last. `form` holds the decoded
// pairs of an application/x-www-form-urlencoded body, signed with the query's. Fails on a signature
// method this does not make (RSA-SHA1 needs a private key).
struct OAuth1Signed {
  std::string base_string;
  std::vector<std::pair<std::string, std::string>> parameters;
};
OAuth1Signed oauth1_sign(const OAuth1Keys& keys, std::string_view method, std::string_view url,
                         const std::vector<std::pair<std::string, std::string>>& form);

// "OAuth realm=\"…\",oauth_consumer_key=\"…\",…" with the values encoded.
std::string oauth1_header(const OAuth1Keys& keys, const OAuth1Signed& signed_request);

// Whether `method` is one oauth1_sign makes.
bool oauth1_supported(std::string_view method);

}  // namespace velmora::collection
