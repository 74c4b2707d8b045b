// velmora-studio: parse the command line, run one mode, exit with its status.
#include "main/dispatch.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  velmora::cli::exit_now(velmora::cli::run(args));
}
