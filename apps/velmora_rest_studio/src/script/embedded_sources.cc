/*
 * Joins the sandbox's script parts into one function expression and finds a module's bundle by its
 * name. The texts are constants linked into the program: a bundle is handed out as a view of its
 * constant, while the prelude is built as a new string at each call.
 */
#include "script/embedded_sources.h"

#include <array>
#include <utility>

namespace velmora::script {

// Written at build time from Debian's packages.
extern const std::string_view MODULE_CHAI;
extern const std::string_view MODULE_LODASH;
extern const std::string_view MODULE_MOMENT;
extern const std::string_view MODULE_UUID;
extern const std::string_view MODULE_AJV;
extern const std::string_view MODULE_XML2JS;
extern const std::string_view MODULE_CHEERIO;

extern const std::string_view SANDBOX_MODULES_JS;
extern const std::string_view SANDBOX_VALUES_JS;
extern const std::string_view SANDBOX_HTTP_JS;
extern const std::string_view SANDBOX_SANDBOX_JS;

std::string sandbox_prelude() {
  // The parts share one function scope, in this order.
  std::string prelude = "(function (native) {\n'use strict';\n";
  // The line break after each part ends a trailing line comment, which would otherwise swallow the
  // start of the next part.
  for (std::string_view part : {SANDBOX_MODULES_JS, SANDBOX_VALUES_JS, SANDBOX_HTTP_JS, SANDBOX_SANDBOX_JS}) {
    prelude += part;
    prelude += '\n';
  }
  // No semicolon follows, so the text stays one expression whose value is the function.
  prelude += "return control;\n})\n";
  return prelude;
}

std::optional<std::string_view> module_bundle(std::string_view name) {
  const std::array<std::pair<std::string_view, const std::string_view*>, 7> modules{{
      {"chai", &MODULE_CHAI},
      {"lodash", &MODULE_LODASH},
      {"moment", &MODULE_MOMENT},
      {"uuid", &MODULE_UUID},
      {"ajv", &MODULE_AJV},
      {"xml2js", &MODULE_XML2JS},
      {"cheerio", &MODULE_CHEERIO},
  }};
  for (const auto& [module, text] : modules)
    if (module == name) return *text;
  return std::nullopt;
}

}  // namespace velmora::script
