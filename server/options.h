#pragma once
// qob-server's command line: where to listen, where the databases live, and the one
// user that may log in.

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "absl/status/statusor.h"

namespace qob::server {

struct Options {
  std::string listen = "127.0.0.1:5461";
  std::string dataDir = "data";
  std::string user = "system";
  std::string password;  // never logged
  // TLS on the listener when a certificate and its key are given (PEM files, re-read when
  // they change); with a client CA, clients must show a certificate signed by it.
  std::string tlsCert;
  std::string tlsKey;
  std::string tlsClientCA;
  unsigned tlsReloadSeconds = 60;  // how often the files are looked at for changes
  bool help = false;
};

// Reads the flags that follow the program name. There is no built-in password: it comes
// from --password-file or, with --password-stdin, from the first line of `input`, and
// a command line without either is refused. --tls-cert and --tls-key come together, and
// the key file must be as private as the password file. Gives the options, or a status whose
// message is the one line that explains why they were refused.
absl::StatusOr<Options> ParseOptions(std::span<const std::string_view> args, std::istream& input);

// The text for --help.
std::string Usage();

}  // namespace qob::server
