/*
 * Checks the built-in "{{$…}}" variables from three sides: the list of names against the lookup,
 * the form of chosen values, and their use inside text through substitute. Values are random, so
 * the tests compare patterns and differences and not fixed results.
 */
#include "collection/dynamic_variables.h"
#include "collection/run_variables.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace velmora::collection {
namespace {

TEST(DynamicVariables, EveryNameGivesAValue) {
  const auto names = dynamic_names();
  // A set drops duplicates, so equal sizes prove that no name is listed twice.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
  EXPECT_GE(names.size(), 110u);
  for (std::string_view name : names) {
    SCOPED_TRACE(std::string(name));
    auto value = dynamic_value(name);
    // ASSERT ends the test here, because the next line dereferences the optional.
    ASSERT_TRUE(value.has_value());
    EXPECT_FALSE(value->empty());
  }
  EXPECT_FALSE(dynamic_value("$noSuchThing").has_value());
  // The leading "$" is part of the name: "$randomUUID" is known, "randomUUID" is not.
  EXPECT_FALSE(dynamic_value("randomUUID").has_value());
}

TEST(DynamicVariables, ValuesHaveTheirShape) {
  const std::vector<std::pair<std::string, std::string>> shapes{
      {"$guid", "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"},
      {"$randomUUID", "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"},
      {"$timestamp", "[0-9]{10,}"},
      {"$isoTimestamp", "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z"},
      {"$randomInt", "[0-9]{1,4}"},
      {"$randomAlphaNumeric", "[a-z0-9]"},
      {"$randomBoolean", "true|false"},
      {"$randomHexColor", "#[0-9a-f]{6}"},
      {"$randomIP", "[0-9]{1,3}(\\.[0-9]{1,3}){3}"},
      {"$randomIPV6", "[0-9a-f]{4}(:[0-9a-f]{4}){7}"},
      {"$randomMACAddress", "[0-9a-f]{2}(:[0-9a-f]{2}){5}"},
      {"$randomPassword", "[A-Za-z0-9]{15}"},
      {"$randomSemver", "[0-9]\\.[0-9]\\.[0-9]"},
      {"$randomEmail", "[A-Za-z]+\\.[A-Za-z]+[0-9]{2}@[a-z]+\\.com"},
      {"$randomExampleEmail", "[A-Za-z]+\\.[A-Za-z]+[0-9]{2}@example\\.(com|net|org)"},
      {"$randomFullName", "[A-Z][a-z]+ [A-Z][a-z]+"},
      {"$randomPrice", "[0-9]{1,3}\\.[0-9]{2}"},
      {"$randomLoremSlug", "[a-z]+-[a-z]+-[a-z]+"},
  };
  for (const auto& [name, shape] : shapes) {
    SCOPED_TRACE(name);
    // A few draws, since each value is random.
    for (int i = 0; i < 5; ++i) {
      // A missing value becomes "", which none of the shapes match, so it fails as a mismatch that
      // names the variable.
      std::string value = dynamic_value(name).value_or("");
      EXPECT_TRUE(std::regex_match(value, std::regex(shape))) << value;
    }
  }
}

TEST(DynamicVariables, DefinedNamesWinAndEachUseIsFresh) {
  std::set<std::string> unresolved;
  std::size_t budget = max_expansion_per_request;
  auto defined = substitute("{{$randomInt}}", {{"$randomInt", "mine"}}, unresolved, budget);
  EXPECT_EQ(defined.value(), "mine");
  auto two = substitute("{{$randomUUID}} {{$randomUUID}}", {}, unresolved, budget).value();
  // A UUID has 36 characters, so the first fills 0 to 35, the space is at 36 and the second starts
  // at 37.
  EXPECT_NE(two.substr(0, 36), two.substr(37));
  EXPECT_TRUE(unresolved.empty());
}

}  // namespace
}  // namespace velmora::collection
