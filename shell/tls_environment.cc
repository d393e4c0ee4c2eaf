/*
 * Translates the QOB_SSL* variables into a run of "&name=value" parameters that can be appended
 * straight to a data source name that already has a query part. The mode is settled first, then
 * the certificate files are added. The environment is reached only through `lookup`, so a caller
 * can supply another source of values.
 */
#include "shell/tls_environment.h"

#include <cstdlib>
#include <string_view>

#include "platform/url_query.h"

namespace qob::shell {

namespace {

sql::Error Refused(std::string message) {
  return sql::Error(sql::ErrorCode::kInvalidArgument, std::move(message));
}

// Unset and empty both add nothing. Only the path is escaped; `key` goes in as it is and must
// already be fit for a query.
void AddFile(std::string& params, std::string_view key, const std::optional<std::string>& path) {
  if (!path || path->empty()) return;
  params.append("&").append(key).append("=").append(platform::QueryEscape(*path));
}

}  // namespace

std::optional<std::string> FromProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // Copied at once, because a later change to the environment may invalidate the pointer getenv
  // gave.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

sql::Result<std::string> TLSParameters(const EnvironmentLookup& lookup) {
  const std::string mode = lookup("QOB_SSLMODE").value_or("");
  std::string params;
  // Returns before the file variables are read, so a certificate without its key is no error when
  // encryption is off.
  if (mode.empty() || mode == "disable") return params;
  if (mode == "require") {
    params = "&tls=skip-verify";
  } else if (mode == "verify-ca") {
    params = "&tls=true&tlsVerifyHost=false";
  } else if (mode == "verify-full") {
    params = "&tls=true";
  } else {
    return Refused("QOB_SSLMODE=" + mode +
                   " is not one of disable, require, verify-ca and verify-full");
  }
  const std::optional<std::string> cert = lookup("QOB_SSLCERT");
  const std::optional<std::string> key = lookup("QOB_SSLKEY");
  // Compares emptiness: a certificate with no key gives false != true and is refused, as is the
  // reverse; both set or both empty pass.
  if (cert.value_or("").empty() != key.value_or("").empty())
    return Refused("QOB_SSLCERT and QOB_SSLKEY go together: a client certificate needs its key");
  // Roots matter only where the certificate is checked.
  if (mode != "require") AddFile(params, "tlsRootCert", lookup("QOB_SSLROOTCERT"));
  AddFile(params, "tlsCert", cert);
  AddFile(params, "tlsKey", key);
  return params;
}

}  // namespace qob::shell
