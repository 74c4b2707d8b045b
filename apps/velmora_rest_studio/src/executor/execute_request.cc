#include <velmora/http/final_head.h>
#include <velmora/http/form.h>
#include <velmora/http/header_fields.h>
#include <velmora/http/method.h>
#include <velmora/http/transfer_settings.h>
#include <velmora/text/os_error_text.h>
#include <velmora/text/unicode_text.h>
#include "executor/exchange_trace.h"
#include "executor/executor.h"
#include "executor/latency.h"
#include "executor/request_url.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

namespace velmora::executor {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool printable_ascii(std::string_view value) {
  return std::ranges::all_of(value, [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

// What the transfer has seen so far; filled by libcurl's callbacks.
struct Transfer {
  http::FinalHead head;
  std::string body;
  std::string status_line;  // of the head being read, until the final one is complete
  const BodySink* sink = nullptr;
  std::uint64_t sunk = 0;  // bytes the sink took
  ExchangeTrace trace;     // recording only when its record is given
};

// How far a file body has been sent; libcurl rewinds it to resend the body after a 307 or 308.
struct Upload {
  const FileBody* file = nullptr;
  std::uint64_t sent = 0;
  int error = 0;  // errno of a failed read
};

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.remove_suffix(1);
  return line;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* userp) {
  auto* t = static_cast<Transfer*>(userp);
  std::string_view line(data, size * count);
  const bool before_final_end = !t->head.done;
  if (before_final_end && line.starts_with("HTTP/")) t->status_line = without_line_end(line);
  t->head.on_header_line(line);
  if (before_final_end && t->trace.record != nullptr)
    trace_response_line(t->trace, line, t->head.status, t->head.done);
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* userp) {
  auto* t = static_cast<Transfer*>(userp);
  t->head.on_body();
  if (t->sink == nullptr) {
    t->body.append(data, size * count);
    return size * count;
  }
  if (!(*t->sink)(std::string_view(data, size * count))) return 0;  // libcurl: a write error
  t->sunk += size * count;
  return size * count;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* userp) {
  auto* u = static_cast<Upload*>(userp);
  std::uint64_t left = u->file->size - std::min(u->sent, u->file->size);
  std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, left));
  if (wanted == 0) return 0;
  for (;;) {
    ssize_t got = ::pread(u->file->fd, buffer, wanted, static_cast<off_t>(u->file->offset + u->sent));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A read error, or a file that shrank under us: the body cannot be what its length said.
      u->error = got < 0 ? errno : EIO;
      return CURL_READFUNC_ABORT;
    }
    u->sent += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }
}

int on_seek(void* userp, curl_off_t offset, int origin) {
  auto* u = static_cast<Upload*>(userp);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  u->sent = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// `own_content_type`: the body names its own type (a form, with its boundary), unless a header gives one.
curl_slist* build_header_list(const http::HeaderFields& headers, bool own_content_type) {
  curl_slist* list = nullptr;
  bool has_content_type = false, has_expect = false;
  std::map<std::string, std::string> accepted;
  for (const auto& [name, value] : headers) {
    if (!http::valid_header_name(name) || !http::valid_header_value(value)) continue;
    accepted[http::lower_case_name(name)] = value;
  }
  // Given here rather than left to libcurl, whose own default goes out as "Accept" beside our lower-case
  // names.
  accepted.try_emplace("accept", "*/*");
  for (const auto& [name, value] : accepted) {
    has_content_type |= name == "content-type";
    has_expect |= name == "expect";
    // "name;" is libcurl's way of sending a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  // libcurl adds these to bodies by itself; the executor sends only what the caller gave.
  if (!has_content_type && !own_content_type) list = curl_slist_append(list, "Content-Type:");
  if (!has_expect) list = curl_slist_append(list, "Expect:");
  return list;
}

// The final response's header fields, by name and in the order received (libcurl's header store keeps
// both, repeats included).
void take_final_headers(CURL* easy, ExecutionResult& result) {
  curl_header* previous = nullptr;
  while (curl_header* h = curl_easy_nextheader(easy, CURLH_HEADER, -1, previous)) {
    previous = h;
    std::string name = http::lower_case_name(h->name);
    std::string_view value = h->value != nullptr ? h->value : "";
    result.response_header_lines.emplace_back(name, text::terminal_safe(value));
    if (!printable_ascii(value)) continue;
    // Repeats are one list (RFC 9110, 5.3); Set-Cookie values hold commas themselves, so the last stands.
    auto [field, added] = result.response_headers.try_emplace(name, value);
    if (!added && name == "set-cookie")
      field->second = value;
    else if (!added)
      field->second.append(", ").append(value);
  }
}

RequestFailure connection_error(std::string_view kind, const std::string& url, std::string cause) {
  return {"HTTP Connection Error: " + std::string(kind) + " for url (" + with_password_masked(url) + ")",
          std::move(cause)};
}

}  // namespace

asio::awaitable<std::expected<ExecutionResult, RequestFailure>> execute_request(
    const HttpClient& client, std::string_view method, std::string_view url,
    const http::HeaderFields& headers, std::optional<std::string_view> body, http::TransferSettings settings,
    RequestStreams streams) {
  // Callers read the method as typed and refuse what is not a token; this keeps the request line whole.
  auto sent_method = http::request_method(method);
  if (!sent_method) {
    co_return std::unexpected(RequestFailure{
        "HTTP Connection Error: invalid method '" + std::string(method) + "'", sent_method.error()});
  }
  const std::string& verb = *sent_method;
  const bool form = !streams.form.empty();
  std::unique_ptr<curl_slist, ListDeleter> header_list(build_header_list(headers, form));
  auto parsed = parse_request_url(url, settings.path_as_is);
  if (!parsed) {
    std::string reason = builder_error_text(parsed.error());
    co_return std::unexpected(RequestFailure{"HTTP Connection Error: " + reason, reason});
  }

  http::Form form_body;  // freed after the handle, which keeps a reference to it until then
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  CURL* e = easy.get();
  http::FailureText failure;
  http::TransferHold held = http::prepare_transfer(client, e, parsed->normalized, settings);
  failure.attach(e);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list.get());

  std::string body_copy(body.value_or(std::string_view{}));
  Upload upload{.file = streams.upload};
  const bool has_body = body || streams.upload != nullptr || form;
  if (form) {
    form_body = http::attach_form(e, streams.form);
  } else if (streams.upload != nullptr) {
    // Read as libcurl sends, with the length known up front: a Content-Length, as for bytes in memory.
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(streams.upload->size));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &on_read);
    curl_easy_setopt(e, CURLOPT_READDATA, &upload);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &on_seek);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, &upload);
  } else if (body) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_copy.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_copy.c_str());
  }
  http::set_method(e, verb, has_body);

  Transfer transfer;
  if (streams.sink) transfer.sink = &streams.sink;
  if (streams.exchange != nullptr) {
    transfer.trace.record = streams.exchange;
    start_trace(e, transfer.trace);
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

  auto start = Clock::now();
  CURLcode code = co_await http::perform(client, e, settings.interrupt);
  if (streams.exchange != nullptr) finish_trace(e, transfer.trace);

  if (code != CURLE_OK) {
    std::string cause = failure.cause(code);
    if (upload.error != 0) cause = "cannot read the body: " + text::os_error_text(upload.error);
    if (code == CURLE_TOO_MANY_REDIRECTS)
      co_return std::unexpected(connection_error("error following redirect", parsed->normalized, cause));
    if (!transfer.head.done)
      co_return std::unexpected(connection_error("error sending request", parsed->normalized, cause));
    co_return std::unexpected(RequestFailure{"Error reading body: error decoding response body", cause});
  }

  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  ExecutionResult result;
  result.status = static_cast<std::uint16_t>(status);
  result.status_text = std::string(status_text(result.status));
  result.latency_ms = to_latency_ms(transfer.head.at - start);
  result.status_line = text::terminal_safe(transfer.status_line);
  take_final_headers(e, result);
  result.body_bytes = transfer.sink != nullptr ? transfer.sunk : transfer.body.size();
  keep_body(result, std::move(transfer.body));
  co_return result;
}

void keep_body(ExecutionResult& result, std::string bytes) {
  if (text::is_valid_utf8(bytes)) {
    result.response_body = std::move(bytes);
  } else {
    result.response_body = text::utf8_lossy(bytes);
    result.raw_body = std::move(bytes);
  }
}

}  // namespace velmora::executor
