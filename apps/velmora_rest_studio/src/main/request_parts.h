#pragma once
// What `request` sends, read from its options: the method, the headers, the body or form, and the
// transfer settings with credentials and cookies.
#include "main/cli.h"
#include "main/request_body.h"

#include <velmora/http/client.h>
#include <velmora/http/header_fields.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {

struct RequestParts {
  std::string method;  // as typed, or POST for a form, --json-data or --data-urlencode without -m
  http::HeaderFields headers;
  SentBody body;  // -d, --data-file, --json-data or --data-urlencode
  std::vector<http::FormPart> form;
  TransferSetup transfer;
};

// Reads the files the options name and asks for a password left out; on failure the error is printed
// (a command-line error: exit status 2) and nothing is returned.
std::optional<RequestParts> request_parts(const Request& request);

}  // namespace velmora::cli
