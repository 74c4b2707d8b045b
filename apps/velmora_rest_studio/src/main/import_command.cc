/*
 * Prints the path, then reads, parses and reports the file. The first step that fails prints its
 * error and ends the run, so a report appears only for a parsed collection.
 */
#include "main/import_command.h"

#include "collection/collection.h"
#include "main/import_output.h"
#include "main/input_file.h"
#include "main/outputs.h"

namespace velmora::cli {

int run_import_command(const Import& i) {
  print_reading_line(shown_path(i.file));
  auto text = read_text_file(std::filesystem::path(i.file));
  if (!text) {
    print_read_error(text.error());
    return 0;
  }
  auto collection = collection::parse_postman_collection(*text);
  if (collection)
    print_import_report(*collection);
  else
    print_parse_error(collection.error());
  return 0;
}

}  // namespace velmora::cli
