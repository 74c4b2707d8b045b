#include "velmora/updater.h"

#include <gtest/gtest.h>

namespace velmora::updater {
namespace {

struct VersionCase {
  const char* current;
  const char* available;
  bool newer;
};

TEST(UpdaterVersion, ComparesNumericComponents) {
  const VersionCase cases[] = {
      // Offers against this build's 1.0.0.
      {"1.0.0", "1.0.0", false},
      {"1.0.0", "v1.0.0", false},
      {"1.0.0", "1.0", false},
      {"1.0.0", "0.9.9", false},
      {"1.0.0", "1.0.1", true},
      {"1.0.0", "v1.0.1", true},
      {"1.0.0", "1.1", true},
      {"1.0.0", "2", true},
      {"1.0.0", "V1.0.1", false},  // the upper-case V spoils the first piece: 0.1
      // Every leading lower-case v goes, after trimming white space (Unicode sense).
      {"1.0.0", "vv1.0.1", true},
      {"1.0.0", " \t v1.0.1\n", true},
      {"1.0.0", "\u00A01.0.1\u3000", true},
      {"v1.0.1", "1.0.1", false},
      // Unparsable pieces drop out and the rest move up.
      {"1.2.0", "1.2.3-beta", false},
      {"1.2", "1.2.3-beta", false},
      {"1.2.9", "1.x.3", true},
      {"1.3", "1.x.3", false},
      {"1.0.0", "1..1", true},
      {"1.0.0", "1.-1.0", false},
      {"1.0.0", "1.+1", true},
      {"1.0.0", "1.++1", false},
      {"1.0.0", "1.18446744073709551616", false},  // too large for 64 bits: dropped
      {"1.0.0", "1.18446744073709551615", true},
      {"1.0.0", "", false},
      {"", "0.0.1", true},
      // Missing places count as 0; numbers, not texts, are compared.
      {"1.2", "1.2.0", false},
      {"1.2.0", "1.2", false},
      {"1.9", "1.10", true},
      {"1.10", "1.9", false},
      {"1.0.0", "01.00.01", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer_version(c.current, c.available), c.newer) << c.current << " -> " << c.available;
}

TEST(UpdaterVersion, RunningVersionAndKeyOfThisBuild) {
  EXPECT_EQ(running_version(), "1.0.0");
  auto key = built_in_public_key_hex();
  ASSERT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string_view::npos);
}

}  // namespace
}  // namespace velmora::updater
