#include "main/cli.h"
#include "main/outputs.h"

#include <cstdint>

namespace velmora::cli {

http::TransferSettings transfer_settings(const Transport& options) {
  http::TransferSettings settings;
  if (options.timeout_s)
    settings.total_timeout =
        std::chrono::milliseconds(static_cast<std::int64_t>(*options.timeout_s * 1000.0 + 0.5));
  settings.verify = !options.insecure;
  settings.extra_ca_file = options.cacert.value_or("");
  if (options.insecure) print_insecure_warning();
  return settings;
}

}  // namespace velmora::cli
