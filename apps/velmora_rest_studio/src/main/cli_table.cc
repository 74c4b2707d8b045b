// Every subcommand and its options, one row each. Defaults live in the structs of cli.h; the default shown
// in the help is the row's.
#include "main/cli_grammar.h"
#include "main/cli_help.h"
#include "main/cli_values.h"

namespace velmora::cli {

void define_commands(Grammar& g) {
  g.top({
      {"-p,--port", "PORT", "Launch embedded Web HUD directly if no subcommand provided",
       store<&Cli::port, port>, "3030"},
  });

  g.add<Ui>(
      "ui", "Launch the lightweight Zero-Electron Web HUD on localhost",
      {
          {"-p,--port", "PORT", "Port to bind the Web HUD dashboard to", store<&Ui::port, port>, "3030"},
      });

  g.add<Request>("request", "Fire a single HTTP request directly from terminal",
                 {
                     {"-m,--method", "METHOD", "HTTP Method (GET, POST, PUT, DELETE, PATCH)",
                      store<&Request::method>, "GET"},
                     {"url", "URL", "Target URL", store<&Request::url>},
                     {"-d,--data", "DATA", "Request Body (JSON string)", store<&Request::data>},
                 });

  g.add<Load>(
      std::string_view("load"), load_description,
      {
          {"url", "URL", "Target URL to benchmark", store<&Load::url>},
          {"-m,--method", "METHOD", "HTTP Method", store<&Load::method>, "GET"},
          {"-c,--concurrency", "CONCURRENCY", "Number of concurrent virtual users",
           store<&Load::concurrency, count>, "20"},
          {"-n,--requests", "REQUESTS", "Total requests to fire", store<&Load::requests, count>, "200"},
      });

  g.add<Import>("import", "Import Postman Collection v2.1 JSON file",
                {
                    {"file", "FILE", "Path to postman_collection.json", store<&Import::file>},
                });

  g.add<Mcp>("mcp", "Start Model Context Protocol (MCP) stdio server for Claude Desktop / Cursor IDE", {});

  g.add<Update>("update", "Update velmora-studio from a signed release descriptor",
                {
                    {"descriptor", "DESCRIPTOR", "Path or https:// URL of the update descriptor (JSON)",
                     store<&Update::descriptor>},
                });
}

}  // namespace velmora::cli
