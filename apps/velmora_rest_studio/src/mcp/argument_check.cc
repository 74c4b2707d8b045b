/*
 * Walks a JSON value and a schema side by side and stops at the first mismatch, whose description
 * becomes the error. check_arguments enters check with an empty path; check hands objects to
 * check_object, which calls check again for their members with the key added to the path, as in
 * "a.b". For a refused value, refuse joins that path, the schema put into words by rule and the
 * value put into words by given. Nothing is kept between calls.
 */
#include "mcp/argument_check.h"

#include "json/json_members.h"
#include "json/json_writer.h"

namespace velmora::mcp {

using nlohmann::json;
using velmora::json::member;

namespace {

using Check = std::expected<void, std::string>;

// Cuts long JSON text to 60 bytes: a string of 100 letters is 102 bytes with its quotes, and comes
// out as the first 57 followed by three dots.
std::string shown(const json& value) {
  std::string text = velmora::json::write(value, velmora::json::Layout::compact);
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

// "the string \"5\"", "the number -1": what was given, in words a model can act on.
std::string given(const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return "the string " + shown(value);
    case json::value_t::boolean:
      return "the boolean " + shown(value);
    case json::value_t::null:
      return "null";
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "an array";
    // Signed, unsigned and floating-point numbers are separate types in the library and share this
    // branch.
    default:
      return "the number " + shown(value);
  }
}

// Written as an integer: the reading of counts takes no fraction or exponent (2.0 is refused there too),
// so the check says so first, in its own words.
bool whole(const json& value) {
  return value.is_number_integer();
}

bool has_type(const json& value, const std::string& type) {
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "integer") return whole(value);
  if (type == "number") return value.is_number();
  if (type == "null") return value.is_null();
  // A type name not listed above accepts every value.
  return true;
}

std::string a_type(const std::string& type) {
  if (type == "integer" || type == "array" || type == "object") return "an " + type;
  if (type == "boolean") return "true or false";
  return "a " + type;
}

// The rule of a schema in words: "an integer of at least 1", "one of \"a\", \"b\"".
std::string rule(const json& schema) {
  // As in check, anyOf and then enum take over completely: other keywords beside them do not reach
  // the text.
  if (const json* any = member(schema, "anyOf"); any != nullptr && any->is_array()) {
    std::string text;
    for (std::size_t i = 0; i < any->size(); ++i) text += (i == 0 ? "" : " or ") + rule((*any)[i]);
    return text;
  }
  if (const json* choices = member(schema, "enum"); choices != nullptr && choices->is_array()) {
    std::string text = "one of ";
    for (std::size_t i = 0; i < choices->size(); ++i) text += (i == 0 ? "" : ", ") + shown((*choices)[i]);
    return text;
  }
  const std::string* type = velmora::json::string_member(schema, "type");
  std::string text = type != nullptr ? a_type(*type) : "a value";
  if (type != nullptr && *type == "array") {
    if (const json* items = member(schema, "items"); items != nullptr)
      text = "an array of " + rule(*items) + "s";
  }
  if (type != nullptr && *type == "object") {
    if (const json* values = member(schema, "additionalProperties"); values != nullptr && values->is_object())
      text += " of " + rule(*values) + " values";
  }
  // Bounds are appended in this order, so an integer with minimum 1 and maximum 10 reads "an
  // integer of at least 1 and at most 10".
  const json* minimum = member(schema, "minimum");
  const json* above = member(schema, "exclusiveMinimum");
  const json* maximum = member(schema, "maximum");
  if (minimum != nullptr) text += " of at least " + shown(*minimum);
  if (above != nullptr) text += " above " + shown(*above);
  if (maximum != nullptr)
    text +=
        (minimum != nullptr || above != nullptr ? " and" : "") + std::string(" at most ") + shown(*maximum);
  return text;
}

// Declared ahead because check_object and check call each other.
Check check(const json& value, const json& schema, const std::string& path);

// For the path "rate", a number schema with exclusiveMinimum 0 and the value 0, this gives "rate
// must be a number above 0; it is the number 0".
Check refuse(const json& value, const json& schema, const std::string& path) {
  return std::unexpected(path + " must be " + rule(schema) + "; it is " + given(value));
}

Check check_object(const json& value, const json& schema, const std::string& path) {
  const json* properties = member(schema, "properties");
  // Missing members are looked for before the given ones are checked, so a misspelt required
  // argument is reported as the required name missing, not as an unknown argument.
  if (const json* required = member(schema, "required"); required != nullptr && required->is_array()) {
    for (const json& name : *required) {
      if (name.is_string() && !value.contains(name.get<std::string>()))
        return std::unexpected(path + (path.empty() ? "" : ": ") + name.get<std::string>() + " is required");
    }
  }
  // Applies to keys that properties does not declare. When it is absent or true, such keys pass
  // unchecked; false refuses them, and a schema object is held against their values.
  const json* others = member(schema, "additionalProperties");
  for (const auto& [key, item] : value.items()) {
    std::string at = path.empty() ? key : path + "." + key;
    if (properties != nullptr && properties->contains(key)) {
      // Passed up unchanged, since the message already carries the full path of the member.
      if (auto ok = check(item, (*properties)[key], at); !ok) return ok;
    } else if (others != nullptr && others->is_boolean() && !others->get<bool>()) {
      std::string names;
      if (properties != nullptr)
        for (const auto& [name, ignored] : properties->items()) names += (names.empty() ? "" : ", ") + name;
      return std::unexpected("unknown argument " + at + "; the arguments are " + names);
    } else if (others != nullptr && others->is_object()) {
      // The inner reason is dropped; the message gives the rule of the whole object and names the
      // key that broke it.
      if (!check(item, *others, at))
        return std::unexpected(path + " must be " + rule(schema) + "; " + key + " is " + given(item));
    }
  }
  return {};
}

// The order matters: anyOf and enum decide alone and return, then the type is tested, and the
// bounds, items and members are looked at after it has passed.
Check check(const json& value, const json& schema, const std::string& path) {
  if (const json* any = member(schema, "anyOf"); any != nullptr && any->is_array()) {
    for (const json& choice : *any)
      if (check(value, choice, path)) return {};
    return refuse(value, schema, path);
  }
  if (const json* choices = member(schema, "enum"); choices != nullptr && choices->is_array()) {
    for (const json& choice : *choices)
      if (choice == value) return {};
    return refuse(value, schema, path);
  }
  if (const std::string* type = velmora::json::string_member(schema, "type"); type != nullptr) {
    if (!has_type(value, *type)) return refuse(value, schema, path);
  }
  // Compared as doubles, whichever way the number was written. A value equal to minimum or maximum
  // passes, while one equal to exclusiveMinimum is refused.
  if (value.is_number()) {
    double d = value.get<double>();
    const json* minimum = member(schema, "minimum");
    const json* above = member(schema, "exclusiveMinimum");
    const json* maximum = member(schema, "maximum");
    if ((minimum != nullptr && d < minimum->get<double>()) ||
        (above != nullptr && d <= above->get<double>()) || (maximum != nullptr && d > maximum->get<double>()))
      return refuse(value, schema, path);
  }
  if (value.is_array()) {
    if (const json* items = member(schema, "items"); items != nullptr) {
      // A bad element refuses the array as a whole: the message carries the array's path and rule,
      // not the element's index.
      for (std::size_t i = 0; i < value.size(); ++i)
        if (!check(value[i], *items, path + "[" + std::to_string(i) + "]"))
          return refuse(value, schema, path);
    }
  }
  if (value.is_object()) return check_object(value, schema, path);
  return {};
}

}  // namespace

std::expected<void, std::string> check_arguments(const json& arguments, const json& schema) {
  // Arguments left out count as an empty object, so required members are still asked for.
  if (arguments.is_null()) return check(json::object(), schema, "");
  if (!arguments.is_object())
    return std::unexpected("the arguments must be an object; they are " + given(arguments));
  return check(arguments, schema, "");
}

}  // namespace velmora::mcp
