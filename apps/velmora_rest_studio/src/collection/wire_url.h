#pragma once
// The URL of a collection's request as the desktop app puts it on the wire: the typos it repairs are
// repaired, and each part is percent-encoded with that part's set (upper-case hex, "%" left alone so
// that what is already encoded stays as it is).
#include <string>
#include <string_view>

namespace velmora::collection {

// `unreserved_only`: everything but A-Z a-z 0-9 - . _ ~ (RFC 3986's unreserved), as signatures encode.
enum class UrlPart { userinfo, path, query, query_key, query_value, fragment, unreserved_only };

// `text` with the bytes `part` does not allow percent-encoded.
std::string encode_url_part(std::string_view text, UrlPart part);

// Tabs and line breaks dropped, surrounding blanks trimmed, "\" read as "/" before the query, and http
// assumed when no scheme is given ("host/path" or "//host/path").
std::string repaired_url(std::string_view typed);

// Every part of a repaired URL encoded; an "@" in the user part is kept as data, the last one ends it.
std::string encoded_url(std::string_view repaired);

}  // namespace velmora::collection
