#pragma once
// The JavaScript built into the program: the sandbox's prelude and the modules require() serves.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::script {

// The prelude, one function expression `(function (native) { …; return control; })` made of js/*.js.
std::string sandbox_prelude();

// A module as built in, a function expression taking `define` (see cmake/bundle_node_module.cmake);
// none for a name require() does not serve.
std::optional<std::string_view> module_bundle(std::string_view name);

}  // namespace velmora::script
