/*
 * Turns one JSON object of run inputs into the collection's text and the settings of the run. The
 * members are checked one after another, and the first of a wrong kind ends the read with a
 * message naming it, so a caller gets either complete arguments or an error. An optional member
 * that is absent or null leaves the default of its setting in place. The collection is only
 * carried along as text; its content is not looked at here.
 */
#include "collection/run_arguments.h"
#include "json/json_members.h"

namespace velmora::collection {

using nlohmann::json;
using velmora::json::member;
using velmora::json::scalar_text;

std::expected<RunArguments, std::string> read_run_arguments(const json& arguments) {
  if (!arguments.is_object()) return std::unexpected(std::string("the arguments must be an object"));
  RunArguments out;
  const json* collection = member(arguments, "collection_json");
  // An object is written back to text, so both forms leave here alike. Null is an error, unlike
  // for the optional members below.
  if (collection != nullptr && collection->is_string())
    out.collection_text = collection->get<std::string>();
  else if (collection != nullptr && collection->is_object())
    out.collection_text = collection->dump();
  else
    return std::unexpected(std::string("\"collection_json\" must hold the collection"));

  if (const json* variables = member(arguments, "variables"); variables != nullptr && !variables->is_null()) {
    if (!variables->is_object()) return std::unexpected(std::string("\"variables\" must be an object"));
    for (const auto& [key, value] : variables->items()) {
      if (value.is_structured())
        return std::unexpected("variable '" + key + "' must be a string, number or boolean");
      out.settings.overrides.push_back({key, scalar_text(&value)});
    }
  }
  if (const json* folder = member(arguments, "folder"); folder != nullptr && !folder->is_null()) {
    if (folder->is_string()) {
      out.settings.folders.push_back(folder->get<std::string>());
    } else if (folder->is_array()) {
      // An empty array adds nothing, which leaves the list as if no folder had been given.
      for (const json& name : *folder) {
        if (!name.is_string())
          return std::unexpected(std::string("\"folder\" must be a name or an array of names"));
        out.settings.folders.push_back(name.get<std::string>());
      }
    } else {
      return std::unexpected(std::string("\"folder\" must be a name or an array of names"));
    }
  }
  if (const json* iterations = member(arguments, "iterations");
      iterations != nullptr && !iterations->is_null()) {
    // nlohmann parses 3 as unsigned, -1 as signed and 3.0 as a float, so the kind check turns away
    // the last two; zero is unsigned and needs its own test.
    if (!iterations->is_number_unsigned() || iterations->get<std::uint64_t>() == 0)
      return std::unexpected(std::string("\"iterations\" must be a whole number of at least 1"));
    out.settings.iterations = iterations->get<std::uint64_t>();
  }
  if (const json* expect = member(arguments, "expect_status"); expect != nullptr && !expect->is_null()) {
    if (!expect->is_string())
      return std::unexpected(std::string("\"expect_status\" must be a text such as \"2xx\""));
    auto check = read_status_check(expect->get<std::string>());
    if (!check) return std::unexpected("\"expect_status\": " + check.error());
    out.settings.status_check = *check;
  }
  if (const json* bail = member(arguments, "bail"); bail != nullptr && !bail->is_null()) {
    if (!bail->is_boolean()) return std::unexpected(std::string("\"bail\" must be true or false"));
    out.settings.bail = bail->get<bool>();
  }
  return out;
}

}  // namespace velmora::collection
