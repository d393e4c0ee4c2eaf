#pragma once
// Data source names: [user[:password]@][net[(address)]]/dbname[?param1=value1&...]

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/location.h"
#include "sql/error.h"

namespace qob {

// A TLS client configuration that a DSN can name (see RegisterTLSConfig).
struct TLSClientConfig {
  std::string serverName;           // host name the server's certificate must carry
  bool insecureSkipVerify = false;  // accept any certificate
  std::string rootCertificatesPEM;  // trusted roots; empty: the system's trust store
  std::string certificateChainPEM;  // client certificate, if the server asks for one
  std::string privateKeyPEM;        // its key
  bool skipHostNameCheck = false;   // check the chain, not whether it names serverName
};

// An RSA public key that a DSN can name (see RegisterServerPubKey).
struct RSAPublicKey {
  std::string modulus;  // big-endian bytes
  int exponent = 0;
};

// The configuration of one data source. Read-only once parsed; shared by all connections
// of a connector.
struct Config {
  std::string User;
  std::string Password;
  std::string Net;
  std::string Addr;
  std::string DBName;
  // Parameters without a meaning of their own; absent until the first one.
  std::shared_ptr<std::map<std::string, std::string>> Params;
  platform::Location Loc = platform::UTC();
  int64_t MaxAllowedPacket = 4194304;
  std::string ServerPubKey;
  std::shared_ptr<const RSAPublicKey> pubKey;
  std::string TLSConfig;
  std::shared_ptr<TLSClientConfig> tls;
  // Files read when a connection is made, so that renewed ones count from the next one:
  // trusted roots (instead of the configuration's or the system's) and a client
  // certificate with its key.
  std::string TLSRootCert;
  std::string TLSCert;
  std::string TLSKey;
  bool TLSVerifyHost = true;  // false: the server's chain is checked, its name is not
  std::chrono::nanoseconds Timeout{0};
  std::chrono::nanoseconds ReadTimeout{0};
  std::chrono::nanoseconds WriteTimeout{0};
  bool CheckConnLiveness = true;
  bool ClientFoundRows = false;
  bool InterpolateParams = false;
  int32_t MaxRowCount = -1;
  int32_t FetchSize = 10;
  bool ParseTime = false;
  bool RejectReadOnly = false;

  // Completes a parsed configuration: network, address, TLS and server key.
  sql::Error normalize();
  // The DSN that describes this configuration. Never fails.
  std::string FormatDSN() const;
  // A copy with its own TLS configuration, free-parameter map and public key.
  Config Clone() const;
};

Config NewConfig();

sql::Result<Config> ParseDSN(std::string_view dsn);

// Applies the parameter text after "?" to `cfg`; the first failing item ends it.
sql::Error parseDSNParams(Config& cfg, std::string_view params);

// `addr` with the default port 8080 when it has none.
std::string ensureHavePort(std::string_view addr);

// Appends "?name=value" or "&name=value".
void writeDSNParam(std::string& buf, bool& hasParam, std::string_view name, std::string_view value);

// (value, valid): 1/true/TRUE/True and 0/false/FALSE/False; anything else (false, false).
std::pair<bool, bool> parseBool(std::string_view input);

}  // namespace qob
