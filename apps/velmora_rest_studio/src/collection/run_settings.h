#pragma once
// What a collection run is asked beside the collection: variables, folders, iterations, pacing, the
// statuses that pass, and how every request is sent.
#include <velmora/http/client.h>
#include "collection/file_access.h"
#include "collection/run_model.h"
#include "collection/run_variables.h"
#include "collection/status_check.h"
#include "script/script.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::collection {

struct RunSettings {
  VariableList globals;  // weakest of all sources
  VariableList environment;
  std::vector<VariableMap> iteration_data;  // one row per iteration; the last one past their end
  VariableList overrides;                   // strongest of all sources
  std::vector<std::string> folders;         // empty: the whole collection
  std::optional<std::uint64_t> iterations;  // absent: one per data row, or one
  std::chrono::milliseconds delay{0};       // between two requests
  bool bail = false;                        // stop at the first failed request
  StatusCheck status_check;
  bool status_check_given = false;  // the statuses decide even for requests with test scripts
  // Scripts run only when set, within these limits; otherwise they are listed as not run.
  std::optional<script::EngineLimits> scripts;
  http::TransferSettings transfer;  // timeout and trust of every request
  FileAccess files;                 // where file parts and file bodies come from; its interrupt stops the run
};

}  // namespace velmora::collection
