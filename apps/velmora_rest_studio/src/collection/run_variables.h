#pragma once
// Variables of a run: the layers they come from and the substitution of "{{name}}" in text.
#include "collection/run_model.h"

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace velmora::collection {

using VariableMap = std::map<std::string, std::string>;

// Layers merged weakest first: a later layer's value replaces an earlier one of the same name.
VariableMap merge_variables(std::initializer_list<const VariableList*> layers_weakest_first);
void overlay(VariableMap& base, const VariableMap& stronger);

// Replaces every "{{name}}" whose name is known; a value may itself hold references, resolved a bounded
// number of times. Names it cannot resolve are left as typed and added to `unresolved`. The dynamic
// names $guid, $timestamp, $isoTimestamp and $randomInt give a fresh value at each use unless defined.
std::string substitute(std::string_view text, const VariableMap& variables,
                       std::set<std::string>& unresolved);

}  // namespace velmora::collection
