#pragma once
// Encrypted connections as the user's environment asks for them, turned into the data
// source parameters the driver reads: the shell knows no driver header.

#include <functional>
#include <optional>
#include <string>

#include "sql/error.h"

namespace qob::shell {

// The value of an environment variable, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// QOB_SSLMODE: disable (or unset: plain text, and nothing is added), require (encrypted,
// the certificate not checked), verify-ca (the chain checked, not the host name) or
// verify-full (the chain and the host name). QOB_SSLROOTCERT names a PEM file of trusted
// authorities (unset: the system's), QOB_SSLCERT and QOB_SSLKEY a client certificate and
// its key. Gives "&tls=..." and the file parameters, each value escaped, or the reason
// the variables make no sense.
sql::Result<std::string> TLSParameters(const EnvironmentLookup& lookup);

// The process's own environment.
std::optional<std::string> FromProcessEnvironment(const char* name);

}  // namespace qob::shell
