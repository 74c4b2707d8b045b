/*
 * Turns one request of a collection into what goes on the wire, filling in variables on the way.
 * One Builder is passed through the steps and carries the output, the shared expansion budget and
 * the first error. The order matters: URL, the collection's own headers, body, auth, and
 * signatures last, since later steps yield to or read what earlier ones left in the output. An
 * error does not stop the steps; build_request looks at it once, at the end, and then gives the
 * error instead of the half-built request. What cannot be sent, but need not stop the request, is
 * noted in `skipped`.
 */
#include "collection/request_building.h"
#include <velmora/text/unicode_text.h>
#include "collection/aws_signature.h"
#include "collection/oauth1_signature.h"
#include "collection/signing.h"
#include "collection/wire_url.h"
#include "json/json_reader.h"

#include <velmora/http/form.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <random>

namespace velmora::collection {

namespace {

// An aggregate that build_request fills by position, so the order of the members matters. The
// three references point at build_request's arguments, so a Builder must not outlive that call.
struct Builder {
  const VariableMap& variables;
  std::set<std::string>& unresolved;
  const FileAccess& files;
  BuiltRequest out;
  // Handed to each substitute call, so the texts of one request draw on one allowance: two values
  // of just over half of it fail together, though either alone would pass.
  std::size_t budget = max_expansion_per_request;
  std::optional<std::string> error;  // the first text that could not be resolved

  // After an error the request is not sent, so what is resolved then no longer matters.
  std::string resolve(std::string_view text) {
    // Stops further expansion after a failure and keeps the first reason. Callers get an empty
    // string and need no check of their own.
    if (error) return {};
    auto resolved = substitute(text, variables, unresolved, budget);
    if (resolved) return std::move(*resolved);
    error = std::move(resolved.error());
    return {};
  }

  // The request cannot be sent as written; the first reason is kept.
  void fail(std::string reason) {
    if (!error) error = std::move(reason);
  }

  // Header names are compared without case, so a "content-type" from the collection also keeps out
  // the default "Content-Type".
  bool has_header(std::string_view name) const {
    return std::ranges::any_of(
        out.headers, [&](const KeyValue& h) { return text::equals_ignoring_ascii_case(h.key, name); });
  }

  // Headers the collection sets itself win over the defaults and the auth's.
  void add_default_header(std::string name, std::string value) {
    // Only what is already in `out.headers` counts, so the collection's headers must be pushed
    // before the first call here.
    if (!has_header(name)) out.headers.push_back({std::move(name), std::move(value)});
  }

  void append_query(std::string_view pair) {
    std::size_t hash = out.url.find('#');
    std::string fragment = hash == std::string::npos ? "" : out.url.substr(hash);
    if (hash != std::string::npos) out.url.resize(hash);
    // Looked up once the fragment is gone, so a "?" inside the fragment does not count as the
    // start of a query.
    out.url += out.url.find('?') == std::string::npos ? "?" : "&";
    out.url += pair;
    out.url += fragment;
  }
};

// The parts as the collection gives them, variables as typed. Without a protocol the host may bring its
// own scheme through a variable ("{{baseUrl}}/items").
std::string url_from_parts(const RunUrl& url) {
  std::string out = url.protocol.empty() ? url.host : url.protocol + "://" + url.host;
  if (!url.port.empty()) out += ":" + url.port;
  for (const std::string& segment : url.path) out += "/" + segment;
  for (std::size_t i = 0; i < url.query.size(); ++i) {
    out += i == 0 ? "?" : "&";
    out += url.query[i].key;
    // An entry without a value is written as "flag", one with an empty value as "flag=".
    if (url.query[i].value) out += "=" + *url.query[i].value;
  }
  if (!url.hash.empty()) out += "#" + url.hash;
  return out;
}

// The parts win over `raw` when they name a host, as in the desktop app: `raw` may be stale, and holds
// query entries the collection disabled.
bool from_parts(const RunUrl& url) {
  // False also means that `raw` is set, so callers may dereference it without a check of their
  // own.
  return !url.raw || !url.host.empty();
}

// The resolved URL before encoding; query entries are encoded one by one here, so that an "&" or "=" a
// variable brings into a key or value stays data.
std::string resolved_url(const RunUrl& url, Builder& b) {
  // The raw URL is resolved as one text, so here an "&" brought in by a variable cannot be told
  // from a typed one.
  if (!from_parts(url)) return b.resolve(*url.raw);
  std::string out = b.resolve(url.protocol.empty() ? url.host : url.protocol + "://" + url.host);
  if (!url.port.empty()) out += ":" + b.resolve(url.port);
  for (const std::string& segment : url.path) out += "/" + b.resolve(segment);
  for (std::size_t i = 0; i < url.query.size(); ++i) {
    out += i == 0 ? "?" : "&";
    // With e set to "=" and v to "a&b=c", the entry k{{e}} = {{v}} becomes "k%3D=a%26b=c": a "="
    // is encoded in the key but may stay in the value.
    out += encode_url_part(b.resolve(url.query[i].key), UrlPart::query_key);
    if (url.query[i].value)
      out += "=" + encode_url_part(b.resolve(*url.query[i].value), UrlPart::query_value);
  }
  if (!url.hash.empty()) out += "#" + b.resolve(url.hash);
  return out;
}

// ":name" path segments take the value of the URL's variable of that name; one left empty stays ":name".
std::string with_path_variables(std::string url, const std::vector<KeyValue>& path_variables) {
  if (path_variables.empty()) return url;
  std::size_t authority = url.find("://");
  std::size_t start = url.find('/', authority == std::string::npos ? 0 : authority + 3);
  if (start == std::string::npos) return url;
  // npos is the largest size_t, so the minimum picks whichever mark exists and is npos only when
  // neither does.
  std::size_t end = std::min(url.find('?', start), url.find('#', start));
  if (end == std::string::npos) end = url.size();
  std::string path = url.substr(start, end - start);
  std::string rebuilt;
  std::size_t position = 0;
  while (position < path.size()) {
    // `position` stands on a slash, and each segment keeps its leading one. Comparing whole
    // segments with "/:" and the name means that "id" does not match "/:idx".
    std::size_t next = path.find('/', position + 1);
    std::string segment =
        path.substr(position, next == std::string::npos ? std::string::npos : next - position);
    auto known = std::ranges::find_if(
        path_variables, [&](const KeyValue& v) { return !v.value.empty() && "/:" + v.key == segment; });
    // The value goes into `rebuilt`, not into `path`, so a value that looks like ":name" is not
    // replaced again.
    rebuilt += known != path_variables.end() ? "/" + known->value : segment;
    if (next == std::string::npos) break;
    position = next;
  }
  return url.substr(0, start) + rebuilt + url.substr(end);
}

std::string raw_content_type(std::string_view language) {
  if (language == "json") return "application/json";
  if (language == "xml") return "application/xml";
  if (language == "html") return "text/html";
  if (language == "javascript") return "application/javascript";
  return "text/plain";
}

// A file part's type by its name's extension, where the collection gives none.
std::string file_content_type(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".txt", "text/plain"},        {".csv", "text/csv"},        {".html", "text/html"},
      {".json", "application/json"}, {".xml", "application/xml"}, {".pdf", "application/pdf"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".zip", "application/zip"},
  };
  // The suffix is compared with its case, so "a.PNG" gets the fallback type.
  for (const auto& [extension, type] : types)
    if (name.ends_with(extension)) return std::string(type);
  return "application/octet-stream";
}

std::string form_boundary() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  // 26 dashes and 24 digits make 50 characters, within the 70 that multipart allows for a
  // boundary.
  std::string boundary(26, '-');
  for (int i = 0; i < 24; ++i)
    boundary += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(engine));
  return boundary;
}

// The first entry of that name counts. A missing one gives the same empty string as an empty one,
// so a caller that must tell them apart has to look at `params` itself.
std::string param(const std::vector<KeyValue>& params, std::string_view key) {
  auto found = std::ranges::find_if(params, [&](const KeyValue& p) { return p.key == key; });
  return found != params.end() ? found->value : std::string{};
}

void apply_body(const RunBody& body, Builder& b) {
  switch (body.mode) {
    case BodyMode::none:
      return;
    case BodyMode::raw: {
      std::string text = b.resolve(body.raw);
      // Empty text leaves the body unset rather than empty, and adds no Content-Type.
      if (text.empty()) return;
      b.out.body = std::move(text);
      b.add_default_header("Content-Type", raw_content_type(body.language));
      return;
    }
    case BodyMode::urlencoded: {
      std::string encoded;
      for (const FormField& field : body.fields) {
        // Each pair holds at least its "=", so `encoded` is empty only before the first field,
        // even when keys and values are empty.
        if (!encoded.empty()) encoded += "&";
        encoded +=
            http::percent_encoded(b.resolve(field.key)) + "=" + http::percent_encoded(b.resolve(field.value));
      }
      b.out.body = std::move(encoded);
      b.add_default_header("Content-Type", "application/x-www-form-urlencoded");
      return;
    }
    case BodyMode::formdata: {
      std::string boundary = form_boundary();
      std::string multipart;
      for (const FormField& field : body.fields) {
        std::string key = b.resolve(field.key);
        if (field.is_file) {
          if (!b.files.read) {
            // Without a reader the field is left out and noted, and the other fields are still
            // sent. With a reader, a file that cannot be read fails the whole request.
            b.out.skipped.push_back("file field '" + key + "'");
            continue;
          }
          if (field.sources.empty()) b.fail("file field '" + key + "': no file is named");
          // Each source becomes a part of its own under the same field name.
          for (const std::string& source : field.sources) {
            std::string path = b.resolve(source);
            auto bytes = read_request_file(b.files, path);
            if (!bytes) {
              b.fail("file field '" + key + "': " + bytes.error());
              break;
            }
            // Only the last component of the path is sent as the file name, not the local
            // directories.
            std::string name = std::filesystem::path(path).filename().string();
            multipart += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + key +
                         "\"; filename=\"" + name + "\"\r\nContent-Type: " +
                         (field.content_type.empty() ? file_content_type(name) : field.content_type) +
                         "\r\n\r\n" + *bytes + "\r\n";
          }
          continue;
        }
        multipart += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + key + "\"\r\n";
        if (!field.content_type.empty()) multipart += "Content-Type: " + field.content_type + "\r\n";
        multipart += "\r\n" + b.resolve(field.value) + "\r\n";
      }
      multipart += "--" + boundary + "--\r\n";
      b.out.body = std::move(multipart);
      // The boundary must be the body's own, whatever Content-Type the collection gives.
      std::erase_if(b.out.headers, [](const KeyValue& h) {
        return text::equals_ignoring_ascii_case(h.key, "Content-Type");
      });
      b.out.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
      return;
    }
    case BodyMode::graphql: {
      // Variables typed as JSON text are sent as an object; blank or unreadable text gives {}.
      nlohmann::ordered_json variables = nlohmann::ordered_json::object();
      // Placeholders are filled in before parsing, so {"a": "{{id}}"} with id 5 is read as {"a":
      // "5"}.
      std::string typed = b.resolve(body.graphql_variables);
      if (auto parsed = velmora::json::read_document(typed); parsed && parsed->is_object())
        variables = nlohmann::ordered_json::parse(typed);  // again, to keep the members' order
      nlohmann::ordered_json document{{"query", b.resolve(body.graphql_query)}, {"variables", variables}};
      // Invalid UTF-8 would make dump throw by default; with `replace` such bytes become U+FFFD.
      // The indent of -1 keeps the JSON on one line.
      b.out.body = document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      b.add_default_header("Content-Type", "application/json");
      return;
    }
    case BodyMode::file: {
      if (!b.files.read) {
        b.out.skipped.push_back("file body");
        return;
      }
      auto bytes = read_request_file(b.files, b.resolve(body.file_source));
      // After a failed resolve the path is empty and the read may fail too; fail() then keeps the
      // earlier reason. No default Content-Type is added for a file body.
      if (!bytes) return b.fail("file body: " + bytes.error());
      b.out.body = std::move(*bytes);
      return;
    }
  }
}

void apply_auth(const RunAuth& auth, Builder& b) {
  // Resolves a parameter at each call, so those the auth type does not ask for cost no budget and
  // report no unresolved names.
  auto value = [&](std::string_view key) { return b.resolve(param(auth.params, key)); };
  if (auth.type == "bearer") {
    b.add_default_header("Authorization", "Bearer " + value("token"));
  } else if (auth.type == "basic") {
    b.add_default_header("Authorization", "Basic " + base64_of(value("username") + ":" + value("password")));
  } else if (auth.type == "apikey") {
    std::string key = value("key"), given = value("value");
    // With no placement, the key goes in a header.
    if (value("in") == "query")
      b.append_query(http::percent_encoded(key) + "=" + http::percent_encoded(given));
    else
      b.add_default_header(key, given);
  } else if (auth.type == "digest") {
    // libcurl answers the server's challenge; the header then depends on its nonce.
    b.out.credentials.user = value("username");
    b.out.credentials.password = value("password");
    b.out.credentials.digest = true;
  } else if (auth.type == "awsv4" || auth.type == "oauth1") {
    // Signed last, over the URL, headers and body as they go out (sign_request).
  } else if (auth.type == "oauth2") {
    // A token already obtained; getting one is left to the collection's own requests.
    std::string token = value("accessToken");
    if (value("addTokenTo") == "queryParams") {
      b.append_query("access_token=" + http::percent_encoded(token));
    } else {
      std::string prefix = value("headerPrefix");
      b.add_default_header("Authorization", (prefix.empty() ? std::string("Bearer") : prefix) + " " + token);
    }
  } else {
    // An unknown type does not fail the request: it goes out without auth, and the type is noted.
    b.out.skipped.push_back("auth type '" + auth.type + "'");
  }
}

std::string oauth1_nonce() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr std::string_view letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string nonce;
  // Both ends of the distribution are inclusive, hence size() - 1.
  for (int i = 0; i < 11; ++i)
    nonce += letters[std::uniform_int_distribution<std::size_t>(0, letters.size() - 1)(engine)];
  return nonce;
}

// Signatures over the request as it goes out, so they come after everything else is built.
void sign_request(const RunAuth& auth, const RunBody& body, Builder& b) {
  auto value = [&](std::string_view key) { return b.resolve(param(auth.params, key)); };
  auto now = std::chrono::system_clock::now();
  if (auth.type == "awsv4") {
    AwsKeys keys{value("accessKey"), value("secretKey"), value("region"), value("service"),
                 value("sessionToken")};
    // The headers and body must not change after this call, or the signature no longer matches
    // them. An absent body is signed as an empty one.
    for (KeyValue& header :
         aws_v4_headers(keys, b.out.method, b.out.url, b.out.headers, b.out.body.value_or(""), now))
      b.add_default_header(std::move(header.key), std::move(header.value));
    return;
  }
  if (auth.type != "oauth1") return;
  OAuth1Keys keys{value("consumerKey"), value("consumerSecret"),  value("token"),
                  value("tokenSecret"), value("signatureMethod"), value("timestamp"),
                  value("nonce"),       value("version"),         value("realm")};
  // With an unsupported method the request still goes out, unsigned, and the method is named in
  // `skipped`.
  if (!oauth1_supported(keys.signature_method)) {
    b.out.skipped.push_back("auth type 'oauth1' (" + keys.signature_method + ")");
    return;
  }
  if (keys.timestamp.empty())
    keys.timestamp =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  if (keys.nonce.empty()) keys.nonce = oauth1_nonce();
  // Asks whether the key exists, because value() gives "" both for a missing version and for one
  // left empty; only the missing one becomes "1.0".
  if (std::ranges::none_of(auth.params, [](const KeyValue& p) { return p.key == "version"; }))
    keys.version = "1.0";
  // Form fields are signed with the query, as RFC 5849 asks of a urlencoded body.
  std::vector<std::pair<std::string, std::string>> form;
  // Read back from the encoded body, so the signed pairs are those that are sent. Other body modes
  // leave `form` empty.
  if (body.mode == BodyMode::urlencoded && b.out.body) form = decoded_pairs(*b.out.body);
  OAuth1Signed signed_request = oauth1_sign(keys, b.out.method, b.out.url, form);
  // Any other text, or no such parameter, puts the signature in the header. The query parameters
  // are appended only after signing, so the signature was computed over the URL without them.
  if (value("addParamsToHeader") == "false") {
    for (const auto& [key, given] : signed_request.parameters)
      b.append_query(rfc3986_encoded(key) + "=" + rfc3986_encoded(given));
  } else {
    b.add_default_header("Authorization", oauth1_header(keys, signed_request));
  }
}

}  // namespace

std::string typed_url(const RunRequest& request) {
  return from_parts(request.url) ? url_from_parts(request.url) : *request.url.raw;
}

std::expected<BuiltRequest, std::string> build_request(const RunRequest& request,
                                                       const VariableMap& variables,
                                                       std::set<std::string>& unresolved,
                                                       const FileAccess& files) {
  Builder b{variables, unresolved, files, {}, max_expansion_per_request, {}};
  b.out.method = request.method;
  // Resolved before the URL, so they draw on the budget first. Only the values are resolved; the
  // keys are matched as typed.
  std::vector<KeyValue> path_variables;
  for (const KeyValue& v : request.url.path_variables) path_variables.push_back({v.key, b.resolve(v.value)});
  // Read from the inside out: resolve, repair, fill in the path variables, encode. Repair goes
  // first so that the path is split at real slashes, and encoding goes last so that path values
  // are encoded too.
  b.out.url = encoded_url(with_path_variables(repaired_url(resolved_url(request.url, b)), path_variables));
  // Pushed directly instead of through add_default_header, so a name the collection repeats is
  // sent repeatedly.
  for (const KeyValue& header : request.headers)
    b.out.headers.push_back({b.resolve(header.key), b.resolve(header.value)});
  apply_body(request.body, b);
  if (request.auth) apply_auth(*request.auth, b);
  // Must follow apply_auth and apply_body, as it signs the URL, headers and body they leave
  // behind.
  if (request.auth) sign_request(*request.auth, request.body, b);
  if (b.error) return std::unexpected(std::move(*b.error));
  return std::move(b.out);
}

}  // namespace velmora::collection
