#include "velmora/updater.h"

#include <gtest/gtest.h>

namespace velmora::updater {
namespace {

TEST(UpdaterDownloadUrl, AcceptsHttpsAndLoopbackHttpOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://releases.example.com/velmora-studio", true},
      {"https://", true},  // the scheme is what counts; the request itself fails later
      {"http://localhost", true},
      {"http://localhost/", true},
      {"http://localhost:8080/bin", true},
      {"http://localhost/releases/1.0.1", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:4000", true},
      {"http://127.0.0.1/bin?x=1", true},
      // Plain http anywhere else, however it is dressed up.
      {"http://localhost.attacker.example/bin", false},
      {"http://localhost@attacker.example/bin", false},
      {"http://localhostattacker.example/bin", false},
      {"http://127.0.0.1.nip.io/bin", false},
      {"http://127.0.0.1@example.com/", false},
      {"http://example.com/bin", false},
      {"http://[::1]/bin", false},
      {"http://", false},
      {"http:/localhost/bin", false},
      // Schemes are compared byte for byte.
      {"HTTPS://releases.example.com/bin", false},
      {"Https://releases.example.com/bin", false},
      {"HTTP://localhost/bin", false},
      {" https://releases.example.com/bin", false},
      {"ftp://localhost/bin", false},
      {"", false},
  };
  for (const auto& [url, accepted] : cases) EXPECT_EQ(is_accepted_download_url(url), accepted) << url;
}

}  // namespace
}  // namespace velmora::updater
