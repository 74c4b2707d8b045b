#pragma once
// The import mode: reads a Postman v2.1 collection and lists its endpoints.
#include "main/cli.h"

namespace velmora::cli {

// Always 0: a file that cannot be read or parsed is reported on standard error.
int run_import_command(const Import& import);

}  // namespace velmora::cli
