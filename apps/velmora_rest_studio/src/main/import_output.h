#pragma once
// Terminal output of the import mode: the endpoints of a collection.
#include "collection/collection.h"

#include <string>

namespace velmora::cli {

// Each function writes complete lines and flushes, so a pipe sees them as they come.
void print_import_report(const collection::ImportedCollection& collection);

// The same rows as text (styled or not), for tests and for the print functions above.
std::string import_report_text(const collection::ImportedCollection& collection, bool styled);

}  // namespace velmora::cli
