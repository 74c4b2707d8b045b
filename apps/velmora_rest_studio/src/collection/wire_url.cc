/*
 * Repairs a typed URL and percent-encodes it part by part. Repair comes before encoding, because
 * it supplies the scheme and the forward slashes by which the encoder finds the authority and the
 * path. Each part then goes through encode_url_part with its own set, except the host, which is
 * copied unchanged.
 */
#include "collection/wire_url.h"

#include <algorithm>

namespace velmora::collection {

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// C0 controls, space, DEL and every non-ASCII byte are encoded in every part.
bool always_encoded(unsigned char c) {
  return c <= 0x20 || c >= 0x7F;
}

// The unreserved_only case comes first because it lists what is allowed, while the other parts
// list what is not. It also encodes "%", which no other set holds: "%20" becomes "%2520" there and
// stays "%20" in a path.
bool encoded_in(unsigned char c, UrlPart part) {
  if (part == UrlPart::unreserved_only)
    return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
             c == '_' || c == '.' || c == '~');
  if (always_encoded(c)) return true;
  std::string_view set;
  switch (part) {
    case UrlPart::fragment:
      set = "\"<>`";
      break;
    case UrlPart::query:
      set = "\"#'<>";
      break;
    case UrlPart::query_key:
      set = "\"#'<>&=";
      break;
    case UrlPart::query_value:
      set = "\"#'<>&";
      break;
    case UrlPart::path:
      set = "\"#<>?`{}";
      break;
    case UrlPart::userinfo:
      set = "\"#<>?`{}/:;=@[\\]^|";
      break;
    case UrlPart::unreserved_only:
      break;
  }
  return set.find(static_cast<char>(c)) != std::string_view::npos;
}

// Length of "scheme:" followed by slashes or backslashes, when the URL starts with one; 0 otherwise.
std::size_t scheme_length(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return 0;
  if (!std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char)) return 0;
  // A slash must follow the colon, so the port in "localhost:8080/x" does not make "localhost" a
  // scheme.
  if (colon + 1 >= url.size() || (url[colon + 1] != '/' && url[colon + 1] != '\\')) return 0;
  return colon + 1;
}

}  // namespace

std::string encode_url_part(std::string_view text, UrlPart part) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Unsigned, so that bytes from 0x80 up compare as large values and their halves index the
    // table within 0-15.
    auto byte = static_cast<unsigned char>(c);
    if (!encoded_in(byte, part)) {
      out += c;
      continue;
    }
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
  }
  return out;
}

std::string repaired_url(std::string_view typed) {
  std::string url;
  url.reserve(typed.size());
  for (char c : typed)
    if (c != '\t' && c != '\r' && c != '\n') url += c;
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t first = 0, last = url.size();
  while (first < last && blank(url[first])) ++first;
  while (last > first && blank(url[last - 1])) --last;
  url = url.substr(first, last - first);

  std::size_t scheme = scheme_length(url);
  if (scheme == 0) {
    // "//host/path" names the host without a scheme, as "host/path" does.
    url = (url.starts_with("//") ? "http:" : "http://") + url;
    scheme = 5;  // "http:"
  }
  // npos is the largest value, so min gives the earlier mark, or npos when there is neither.
  // Backslashes after it are data: "\a\b?c\d" ends as "/a/b?c\d".
  std::size_t query = std::min(url.find('?'), url.find('#'));
  if (query == std::string::npos) query = url.size();
  std::replace(url.begin() + static_cast<std::ptrdiff_t>(scheme),
               url.begin() + static_cast<std::ptrdiff_t>(query), '\\', '/');
  return url;
}

std::string encoded_url(std::string_view url) {
  std::size_t authority = url.find("://");
  authority = authority == std::string_view::npos ? 0 : authority + 3;
  std::size_t path = url.find_first_of("/?#", authority);
  if (path == std::string_view::npos) path = url.size();
  std::string out(url.substr(0, authority));

  std::string_view host = url.substr(authority, path - authority);
  // The last "@" ends the user part and the first ":" in it starts the password: "a@b:c:d@host" is
  // written "a%40b:c%3Ad@host".
  if (std::size_t at = host.rfind('@'); at != std::string_view::npos) {
    std::string_view user = host.substr(0, at);
    std::size_t colon = user.find(':');
    out += encode_url_part(user.substr(0, colon), UrlPart::userinfo);
    if (colon != std::string_view::npos)
      out += ":" + encode_url_part(user.substr(colon + 1), UrlPart::userinfo);
    out += '@';
    host.remove_prefix(at + 1);
  }
  out += host;

  std::string_view rest = url.substr(path);
  // The fragment is cut off before the query is looked for, since a "?" after "#" belongs to the
  // fragment: "/a#b?c" has no query.
  std::size_t hash = rest.find('#');
  std::string_view fragment = hash == std::string_view::npos ? std::string_view{} : rest.substr(hash + 1);
  rest = rest.substr(0, hash);
  std::size_t question = rest.find('?');
  out += encode_url_part(rest.substr(0, question), UrlPart::path);
  if (question != std::string_view::npos)
    out += "?" + encode_url_part(rest.substr(question + 1), UrlPart::query);
  // Testing the position, not the text, keeps a bare "#" at the end.
  if (hash != std::string_view::npos) out += "#" + encode_url_part(fragment, UrlPart::fragment);
  return out;
}

}  // namespace velmora::collection
