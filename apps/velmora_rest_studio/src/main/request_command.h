#pragma once
// The request mode: one request, its report on the terminal or as one JSON document, the body to a file.
#include "main/cli.h"

namespace velmora::cli {

// 2 when the body cannot be read; 1 when the request fails with --json, when -o cannot be written, or
// with --fail when it fails or the status is 400 or more; 0 otherwise.
int run_request_command(const Request& request);

}  // namespace velmora::cli
