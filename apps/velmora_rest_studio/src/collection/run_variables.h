#pragma once
// Variables of a run: the layers they come from and the substitution of "{{name}}" in text.
#include "collection/run_model.h"

#include <cstddef>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace velmora::collection {

using VariableMap = std::map<std::string, std::string>;

// What substitution may add, to one text and to all the texts of one request. A value that refers to
// itself several times grows exponentially with each round of nesting (40 bytes holding eight references
// to themselves would reach 8^10 times that); past either bound the request ends with an error instead.
inline constexpr std::size_t max_expansion_per_value = std::size_t{16} << 20;
inline constexpr std::size_t max_expansion_per_request = std::size_t{16} << 20;

// Layers merged weakest first: a later layer's value replaces an earlier one of the same name.
VariableMap merge_variables(std::initializer_list<const VariableList*> layers_weakest_first);
void overlay(VariableMap& base, const VariableMap& stronger);

// Replaces every "{{name}}" whose name is known; a value may itself hold references, resolved a bounded
// number of times. Names it cannot resolve, and names still referred to when the bound is reached (a cycle
// such as a = "{{b}}", b = "{{a}}"), are left as typed and added to `unresolved`. The dynamic names of
// dynamic_variables.h ($guid, $randomEmail, …) give a fresh value at each use unless defined.
// `budget` is what the values may still add in all: it shrinks by what they add here, and the text fails,
// naming the variable, when they would add more than it or than max_expansion_per_value.
std::expected<std::string, std::string> substitute(std::string_view text, const VariableMap& variables,
                                                   std::set<std::string>& unresolved, std::size_t& budget);

}  // namespace velmora::collection
