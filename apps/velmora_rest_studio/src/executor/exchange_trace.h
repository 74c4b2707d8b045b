#pragma once
// Recording the exchange of one libcurl transfer (records.h's ExchangeRecord): the request heads as
// libcurl's debug callback hands them over, the redirects as the header callback sees them, and
// libcurl's figures once the transfer has ended.
#include "executor/records.h"

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace velmora::executor {

struct ExchangeTrace {
  ExchangeRecord* record = nullptr;
  std::string pending;   // a request head not yet complete
  std::string location;  // of the response head being read
};

// Makes libcurl report what it sends to `trace` (which must outlive the transfer).
void start_trace(CURL* easy, ExchangeTrace& trace);

// One response header line; `final_done` tells whether the final head has ended with it, so that a head
// that ends without being final, and has a 3xx status, is a redirect followed.
void trace_response_line(ExchangeTrace& trace, std::string_view line, long status, bool final_done);

// libcurl's figures of the ended transfer: protocol, remote address, timings and rate.
void finish_trace(CURL* easy, ExchangeTrace& trace);

// A request header line as shown: the value of a credential field replaced by "***".
std::string masked_header_line(std::string_view line);

}  // namespace velmora::executor
