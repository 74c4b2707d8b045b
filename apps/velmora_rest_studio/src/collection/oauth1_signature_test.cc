// Known answers from RFC 5849: the photo request of its section 1.2, signed with HMAC-SHA1 (without
// oauth_version, which that example leaves out).
#include "collection/oauth1_signature.h"

#include <gtest/gtest.h>

namespace velmora::collection {
namespace {

const OAuth1Keys photo_keys{"dpf43f3p2l4k3l03",
                            "kd94hf93k423kf44",
                            "nnch734d00sl2jdk",
                            "pfkkdhi9sl3r4s00",
                            "HMAC-SHA1",
                            "137131202",
                            "chapoH",
                            "",
                            "Photos"};

TEST(OAuth1Signature, PhotoRequestOfRfc5849) {
  auto request =
      oauth1_sign(photo_keys, "GET", "http://photos.example.net/photos?file=vacation.jpg&size=original", {});
  EXPECT_EQ(request.base_string,
            "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%"
            "3Ddpf43f3p2l4k3l03"
            "%26oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131202%"
            "26oauth_token"
            "%3Dnnch734d00sl2jdk%26size%3Doriginal");
  ASSERT_EQ(request.parameters.back().first, "oauth_signature");
  EXPECT_EQ(request.parameters.back().second, "MdpQcU8iPSUjWoN/UDMsK2sui9I=");
  EXPECT_EQ(oauth1_header(photo_keys, request),
            "OAuth realm=\"Photos\",oauth_consumer_key=\"dpf43f3p2l4k3l03\",oauth_token=\"nnch734d00sl2jdk\","
            "oauth_signature_method=\"HMAC-SHA1\",oauth_timestamp=\"137131202\",oauth_nonce=\"chapoH\","
            "oauth_signature=\"MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D\"");
}

// The same base string signed with the other methods: each key and digest as RFC 5849 and its SHA-2
// successors define them.
TEST(OAuth1Signature, OtherMethodsAndFormParameters) {
  OAuth1Keys keys = photo_keys;
  keys.signature_method = "PLAINTEXT";
  auto plain = oauth1_sign(keys, "GET", "http://photos.example.net/photos", {});
  EXPECT_EQ(plain.parameters.back().second, "kd94hf93k423kf44&pfkkdhi9sl3r4s00");
  keys.signature_method = "HMAC-SHA256";
  auto sha256 = oauth1_sign(keys, "POST", "HTTP://Photos.Example.NET:80/photos?b=2", {{"a", "x y"}});
  EXPECT_TRUE(
      sha256.base_string.starts_with("POST&http%3A%2F%2Fphotos.example.net%2Fphotos&a%3Dx%2520y%26b%3D2%26"))
      << sha256.base_string;
  EXPECT_EQ(sha256.parameters.back().second.size(), 44u);  // 32 bytes in base64
  EXPECT_FALSE(oauth1_supported("RSA-SHA1"));
}

}  // namespace
}  // namespace velmora::collection
