// The MCP server's input path on arbitrary bytes: lines read from a descriptor as the server reads standard
// input, each read as JSON and answered (batch members one by one). Tool calls that would send requests are
// left out, so the target never touches the network; a proxy on a closed loopback port catches any that slips
// through.
#include "executor/executor.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "mcp/line_reader.h"
#include "mcp/messages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

bool sends_requests(const nlohmann::json& message) {
  if (!message.is_object()) return false;
  auto method = message.find("method");
  if (method == message.end() || *method != "tools/call") return false;
  auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return false;
  // Only the import works offline; every other tool, known now or added later, may send requests.
  auto name = params->find("name");
  return name != params->end() && name->is_string() && *name != "import_postman";
}

const velmora::executor::HttpClient& client() {
  static const velmora::executor::HttpClient shared = [] {
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
      setenv(name, "http://127.0.0.1:9", 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    return velmora::executor::build_http_client();
  }();
  return shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const auto& shared_client = client();
  int fd = memfd_create("mcp-input", MFD_CLOEXEC);
  if (fd < 0) return 0;
  for (std::size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  mcp::LineReader input(fd);
  mcp::Session session;
  // Bounded: every line takes at least one byte of input.
  for (std::size_t lines = 0; lines <= size; ++lines) {
    auto line = input.next();
    if (!line || !*line) break;
    const auto* text = std::get_if<std::string>(&**line);
    if (text == nullptr) {
      (void)json::write(mcp::overlong_line_answer(), json::Layout::compact);
      continue;
    }
    auto message = json::read_document(*text);
    if (!message) continue;
    // Batches of one session version are read member by member, as the server reads them.
    std::vector<nlohmann::json> members;
    if (message->is_array() && mcp::Era{session.version}.batches()) {
      for (auto& member : *message) members.push_back(std::move(member));
    } else {
      members.push_back(std::move(*message));
    }
    for (const auto& member : members) {
      if (sends_requests(member)) continue;
      auto dispatched = mcp::dispatch(member, session);
      if (dispatched.answer) (void)json::write(*dispatched.answer, json::Layout::compact);
      if (dispatched.call)
        (void)json::write(mcp::call_answer(*dispatched.call, shared_client, {}, nullptr),
                          json::Layout::compact);
    }
  }
  close(fd);
  return 0;
}
