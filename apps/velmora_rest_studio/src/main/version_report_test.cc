/*
 * Pins down the report text: the short form as one exact string, the verbose form line by line
 * through its prefixes, since what follows them depends on the build.
 */
#include "main/version_report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace velmora::cli {
namespace {

TEST(VersionReport, PlainIsTheVersionLine) {
  EXPECT_EQ(version_report(false), "velmora-studio 1.0.0\n");
}

TEST(VersionReport, VerboseSaysWhatWasBuilt) {
  std::istringstream report(version_report(true));
  std::vector<std::string> lines;
  for (std::string line; std::getline(report, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u) << report.str();
  EXPECT_TRUE(lines[0].starts_with("velmora-studio 1.0.0 (")) << lines[0];
  for (std::string_view library : {" libcurl/", " OpenSSL/", " nghttp2/", " http-parser/", " ICU/"})
    EXPECT_NE(lines[0].find(library), std::string::npos) << library;
  const std::string_view starts[] = {
      "Commit: ",
      "Build: ",
      "Built-With: Asio/",
      "libcurl: libcurl/",
      "HTTP: HTTP/1.0 HTTP/1.1",
      "Compression: ",
      "Scripts: JavaScriptCore (libjavascriptcoregtk-4.1.so.0, built against "};
  for (std::size_t i = 0; i < std::size(starts); ++i)
    EXPECT_TRUE(lines[i + 1].starts_with(starts[i])) << lines[i + 1];
  // The prefix test alone would accept a commit line with nothing after it.
  EXPECT_NE(lines[1], "Commit: ");
}

}  // namespace
}  // namespace velmora::cli
