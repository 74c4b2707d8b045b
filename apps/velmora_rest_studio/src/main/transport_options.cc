/*
 * Maps the command line's transport options onto transfer settings; the warning about unchecked
 * certificates is returned beside them, not printed here.
 */
#include "main/cli.h"

namespace velmora::cli {

TransferSetup transfer_settings(const Transport& options) {
  TransferSetup setup;
  http::TransferSettings& settings = setup.settings;
  // Left out, the option leaves total_timeout at whatever default TransferSettings sets.
  if (options.timeout_s) settings.total_timeout = http::timeout_from_seconds(*options.timeout_s);
  settings.verify = !options.insecure;
  settings.extra_ca_file = options.cacert.value_or("");
  settings.client_certificate = {.cert_file = options.cert.value_or(""),
                                 .key_file = options.key.value_or(""),
                                 .passphrase = options.pass.value_or("")};
  if (options.insecure)
    setup.warning = "certificate verification is off: the server's identity is not checked";
  return setup;
}

}  // namespace velmora::cli
