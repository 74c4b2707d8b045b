// velmora-studio: parse the command line, run one mode, exit with its status.
#include "main/dispatch.h"

#include <string>
#include <vector>

// GnuTLS comes in only as a dependency of libcurl's LDAP and RTMP support (our TLS is OpenSSL's), yet its
// library constructor initialises it in every process: about half a megabyte resident in a dashboard
// that sits idle. A program turns that off by defining this function, as GnuTLS's GNUTLS_SKIP_GLOBAL_INIT
// does; LDAP and RTMP call gnutls_global_init themselves when they are used.
extern "C" [[gnu::used, gnu::visibility("default")]] int _gnutls_global_init_skip() {
  return 1;
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  velmora::cli::exit_now(velmora::cli::run(args));
}
