#pragma once
// From a request of the collection and the run's variables to what is sent: method, final URL, headers
// and body, with the desktop app's defaults where the collection leaves something open.
#include "collection/file_access.h"
#include "collection/run_model.h"
#include "collection/run_variables.h"

#include <velmora/http/client.h>

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::collection {

struct BuiltRequest {
  std::string method;
  std::string url;
  std::vector<KeyValue> headers;
  std::optional<std::string> body;
  http::Credentials credentials;  // what libcurl answers a challenge with (digest)
  std::vector<std::string>
      skipped;  // what the collection asks for but is not sent, e.g. "file field 'avatar'"
};

// The URL as the collection gives it, variables as typed.
std::string typed_url(const RunRequest& request);

// Names of variables that stay unresolved are added to `unresolved`. Fails when the variables would grow
// the request past the bounds of run_variables.h, and when a file it sends cannot be read through `files`
// (without a reader there, file parts are skipped and reported).
std::expected<BuiltRequest, std::string> build_request(const RunRequest& request,
                                                       const VariableMap& variables,
                                                       std::set<std::string>& unresolved,
                                                       const FileAccess& files = {});

}  // namespace velmora::collection
