#pragma once
// Variable sources of a run besides the collection itself: an environment export and iteration data.
#include "collection/run_model.h"
#include "collection/run_variables.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::collection {

// An environment export: its `values`, each {key, value, enabled}; an entry without `enabled` counts as
// enabled.
std::expected<VariableList, std::string> read_environment(std::string_view text);

// An export of variables in the environment format, as Newman writes --export-environment and
// --export-globals: {"name", "values": [{key, value, enabled}], "_postman_variable_scope"}. A key given
// twice is written once, with its later value, where it first appeared.
std::string render_variable_export(const VariableList& variables, std::string_view name,
                                   std::string_view scope);

// Iteration data: a JSON array of objects, or CSV whose first row names the columns (a byte order mark,
// quoted fields and CR LF line ends are accepted; column names are trimmed; a quote inside an unquoted
// field is kept as it is; a quoted field left open is an error naming its line). One map of variables
// per row.
std::expected<std::vector<VariableMap>, std::string> read_iteration_data(std::string_view text);

// "KEY=VALUE" as given on the command line; the key must not be empty.
std::expected<KeyValue, std::string> read_variable_assignment(std::string_view text);

}  // namespace velmora::collection
