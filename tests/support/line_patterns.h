#pragma once
// A command's output checked line by line against regular expressions, each line whole, none left over.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::testing {

inline void expect_lines_match(const std::string& output, const std::vector<std::string>& patterns) {
  std::istringstream out(output);
  std::string line;
  for (const std::string& pattern : patterns) {
    ASSERT_TRUE(std::getline(out, line)) << "missing: " << pattern;
    EXPECT_TRUE(std::regex_match(line, std::regex(pattern))) << line << "\n  vs " << pattern;
  }
  EXPECT_FALSE(std::getline(out, line)) << line;
}

}  // namespace velmora::testing
