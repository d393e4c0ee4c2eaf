#include "driver/registry.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace qob {

namespace {

// A process-wide map from name to value; lookups share the lock, changes hold it alone.
template <class V>
class Registry {
 public:
  void Set(std::string_view name, V value) {
    std::unique_lock lock(mutex_);
    entries_.insert_or_assign(std::string(name), std::move(value));
  }

  void Erase(std::string_view name) {
    std::unique_lock lock(mutex_);
    if (auto it = entries_.find(name); it != entries_.end()) entries_.erase(it);
  }

  // `copy` runs under the reader lock, so it sees an entry no writer is replacing.
  template <class Copy>
  auto Find(std::string_view name, Copy copy) const -> decltype(copy(std::declval<const V&>())) {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end()) return nullptr;
    return copy(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, V, std::less<>> entries_;
};

// Function-local statics: a program may register from its own static initialisers.
Registry<TLSClientConfig>& tlsConfigRegistry() {
  static Registry<TLSClientConfig> registry;
  return registry;
}

Registry<std::shared_ptr<const RSAPublicKey>>& serverPubKeyRegistry() {
  static Registry<std::shared_ptr<const RSAPublicKey>> registry;
  return registry;
}

bool IsReservedTLSName(std::string_view name) {
  return name.empty() || name == "true" || name == "false" || name == "skip-verify" ||
         name == "preferred";
}

}  // namespace

sql::Error RegisterTLSConfig(std::string_view name, const TLSClientConfig& config) {
  // The tls parameter reads these values itself; a configuration under one of them could
  // never be selected.
  if (IsReservedTLSName(name)) {
    return sql::Error(sql::ErrorCode::kInvalidArgument,
                      "tls config name \"" + std::string(name) + "\" is reserved");
  }
  tlsConfigRegistry().Set(name, config);
  return {};
}

void DeregisterTLSConfig(std::string_view name) { tlsConfigRegistry().Erase(name); }

void RegisterServerPubKey(std::string_view name, std::shared_ptr<const RSAPublicKey> key) {
  serverPubKeyRegistry().Set(name, std::move(key));
}

void DeregisterServerPubKey(std::string_view name) { serverPubKeyRegistry().Erase(name); }

std::shared_ptr<TLSClientConfig> getTLSConfigClone(std::string_view key) {
  return tlsConfigRegistry().Find(
      key, [](const TLSClientConfig& config) { return std::make_shared<TLSClientConfig>(config); });
}

std::shared_ptr<const RSAPublicKey> getServerPubKey(std::string_view name) {
  return serverPubKeyRegistry().Find(
      name, [](const std::shared_ptr<const RSAPublicKey>& key) { return key; });
}

}  // namespace qob
