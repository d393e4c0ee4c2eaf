#pragma once
// Named TLS configurations and server keys that a DSN can refer to. Lookups share a
// reader lock; changes take the writer lock.

#include <memory>
#include <string_view>

#include "driver/dsn.h"
#include "sql/error.h"

namespace qob {

// The reserved values of the tls parameter ("", "true", "false", "skip-verify",
// "preferred") cannot be registered.
sql::Error RegisterTLSConfig(std::string_view name, const TLSClientConfig& config);
void DeregisterTLSConfig(std::string_view name);

void RegisterServerPubKey(std::string_view name, std::shared_ptr<const RSAPublicKey> key);
void DeregisterServerPubKey(std::string_view name);

// A fresh copy of the configuration registered under `key`, or null.
std::shared_ptr<TLSClientConfig> getTLSConfigClone(std::string_view key);

// The key registered under `name` itself (shared, not to be changed), or null.
std::shared_ptr<const RSAPublicKey> getServerPubKey(std::string_view name);

}  // namespace qob
