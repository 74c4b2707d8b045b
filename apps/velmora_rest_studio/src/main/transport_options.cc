#include "main/cli.h"

#include <cstdint>

namespace velmora::cli {

TransferSetup transfer_settings(const Transport& options) {
  TransferSetup setup;
  http::TransferSettings& settings = setup.settings;
  if (options.timeout_s)
    settings.total_timeout =
        std::chrono::milliseconds(static_cast<std::int64_t>(*options.timeout_s * 1000.0 + 0.5));
  settings.verify = !options.insecure;
  settings.extra_ca_file = options.cacert.value_or("");
  if (options.insecure)
    setup.warning = "certificate verification is off: the server's identity is not checked";
  return setup;
}

}  // namespace velmora::cli
