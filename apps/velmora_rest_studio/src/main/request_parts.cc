#include "main/request_parts.h"

#include "main/input_file.h"
#include "main/outputs.h"
#include "main/password_prompt.h"

#include <velmora/http/form.h>

#include <algorithm>
#include <climits>

namespace velmora::cli {

namespace {

// The --data-urlencode pieces joined by "&": TEXT and =TEXT encoded, NAME=TEXT as NAME= and TEXT encoded,
// @FILE and NAME@FILE likewise with the file's bytes ("-": standard input).
std::optional<std::string> urlencoded_body(const std::vector<std::string>& pieces) {
  std::string body;
  for (const std::string& piece : pieces) {
    std::size_t mark = piece.find_first_of("=@");
    std::string name = mark == std::string::npos ? "" : piece.substr(0, mark);
    std::string content = mark == std::string::npos ? piece : piece.substr(mark + 1);
    if (mark != std::string::npos && piece[mark] == '@') {
      auto bytes = read_input_bytes(content);
      if (!bytes) {
        print_input_error(shown_path(content), bytes.error());
        return std::nullopt;
      }
      content = std::move(*bytes);
    }
    if (!body.empty()) body += '&';
    if (!name.empty()) body += name + "=";
    body += http::percent_encoded(content);
  }
  return body;
}

// Files of the form are read while it is sent; one that cannot be opened is refused before.
bool form_files_readable(const std::vector<http::FormPart>& form) {
  for (const http::FormPart& part : form) {
    if (part.source == http::FormPart::Source::text) continue;
    if (auto readable = check_readable(part.data); !readable) {
      print_input_error(shown_path(part.data), readable.error());
      return false;
    }
  }
  return true;
}

http::Credentials credentials_of(const Request& r) {
  http::Credentials credentials;
  credentials.digest = r.digest;
  if (r.bearer) credentials.bearer = *r.bearer;
  if (!r.user) return credentials;
  std::size_t colon = r.user->find(':');
  credentials.user = r.user->substr(0, colon);
  if (colon != std::string::npos)
    credentials.password = r.user->substr(colon + 1);
  else if (auto asked = ask_password(*credentials.user))
    credentials.password = std::move(*asked);
  return credentials;
}

}  // namespace

std::optional<RequestParts> request_parts(const Request& r) {
  auto body = sent_body_of(r);
  if (!body) return std::nullopt;
  RequestParts parts{.method = r.method,
                     .headers = r.headers,
                     .body = std::move(*body),
                     .form = r.form,
                     .transfer = transfer_settings(r)};
  // Names in `headers` are lower-cased; what -H gives wins over these.
  if (r.json_data) {
    parts.body.bytes = *r.json_data;
    parts.headers.try_emplace("content-type", "application/json");
    parts.headers.try_emplace("accept", "application/json");
  }
  if (!r.urlencoded.empty()) {
    parts.body.bytes = urlencoded_body(r.urlencoded);
    if (!parts.body.bytes) return std::nullopt;
    parts.headers.try_emplace("content-type", "application/x-www-form-urlencoded");
  }
  if (!form_files_readable(r.form)) return std::nullopt;
  // -d alone keeps the method, so that a GET with a body stays possible; the newer body options post.
  if (!r.method_given && (r.json_data || !r.form.empty() || !r.urlencoded.empty())) parts.method = "POST";

  http::TransferSettings& settings = parts.transfer.settings;
  if (r.cookie_jar) {
    if (auto writable = check_writable(*r.cookie_jar); !writable) {
      print_cookie_jar_error(shown_path(*r.cookie_jar), writable.error());
      return std::nullopt;
    }
    settings.cookies.jar = *r.cookie_jar;
  }
  // As curl reads -b: text with "=" is cookies, anything else a file.
  if (r.cookie && r.cookie->find('=') != std::string::npos)
    settings.cookies.sent = *r.cookie;
  else if (r.cookie)
    settings.cookies.file = *r.cookie;
  settings.credentials = credentials_of(r);
  settings.proxy = r.proxy;
  settings.no_proxy = r.noproxy;
  settings.resolve = r.resolve;
  if (r.connect_timeout_s) settings.connect_timeout = http::timeout_from_seconds(*r.connect_timeout_s);
  if (r.max_redirs)
    settings.max_redirects = static_cast<long>(std::min<std::uint64_t>(*r.max_redirs, LONG_MAX));
  if (r.no_location) settings.max_redirects = 0;
  if (r.http_version) settings.http_version = *r.http_version;
  return parts;
}

}  // namespace velmora::cli
