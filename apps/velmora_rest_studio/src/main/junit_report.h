#pragma once
// The run report as JUnit XML, the form CI servers read: one <testsuite> per folder (requests outside any
// folder form a suite named after the collection), one <testcase> per request.
#include "collection/collection_run.h"

#include <string>

namespace velmora::cli {

std::string junit_report(const collection::RunReport& report);

}  // namespace velmora::cli
